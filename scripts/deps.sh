#!/bin/bash
# Installs the Debian packages that the build, the tests and the demo use.
# Does nothing when they are all present; needs root (or sudo) otherwise.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  binutils-m68k-linux-gnu gcc-12-m68k-linux-gnu z80asm
  libsdl2-dev libx11-dev zlib1g-dev nlohmann-json3-dev ffmpeg xvfb x11-apps imagemagick sox espeak-ng python3 strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
