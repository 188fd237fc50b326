#!/bin/bash
# Builds the program and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" --target quorvell

# Until the demo ROM set is built, the main job shows how the program is used.
build/release/quorvell --help || true
