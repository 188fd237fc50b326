#!/bin/bash
# Builds the program and the demo ROM set, then runs the demo: in a window
# with sound where there is a display, otherwise headless for ten seconds,
# leaving a screenshot and the sound in build/demo/.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" --target quorvell demo_roms

ROMS=build/release/demo-roms
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/quorvell --rom-path "$ROMS" "$@"
fi

mkdir -p build/demo
build/release/quorvell --rom-path "$ROMS" --headless --frames 600 \
  --screenshot 60:build/demo/boot.png --screenshot 240:build/demo/game.png \
  --wav build/demo/demo.wav "$@"
echo "no display: ran 600 frames headless; see build/demo/boot.png, build/demo/game.png and build/demo/demo.wav"
