#!/bin/bash
# Builds the program and the demo ROM set, then runs the demo: in a window
# with sound where there is a display, otherwise headless for ten seconds,
# leaving screenshots and the sound in build/demo/. Options are passed on to
# the program; JOBS sets the number of parallel build jobs (default: all
# processors).
set -euo pipefail
cd "$(dirname "$0")"

JOBS=${JOBS:-$(nproc)}
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$JOBS" --target quorvell demo_roms

ROMS=build/release/demo-roms
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/quorvell --rom-path "$ROMS" "$@"
fi

# The program takes the last --frames it is given, so the user's counts.
frames=600
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[i]}" = "--frames" ] && [ $((i + 1)) -lt ${#args[@]} ]; then frames=${args[i + 1]}; fi
done

mkdir -p build/demo
rm -f build/demo/boot.png build/demo/game.png build/demo/demo.wav
# A shorter run misses a screenshot: the program says so and ends with 1,
# which is passed on after the summary.
status=0
build/release/quorvell --rom-path "$ROMS" --headless --frames 600 \
  --screenshot 60:build/demo/boot.png --screenshot 240:build/demo/game.png \
  --wav build/demo/demo.wav "$@" || status=$?
made=()
for f in build/demo/boot.png build/demo/game.png build/demo/demo.wav; do
  [ -e "$f" ] && made+=("$f")
done
echo "no display: ran ${frames} frames headless; see ${made[*]:-no files}"
exit "$status"
