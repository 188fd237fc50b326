#!/bin/bash
# Builds everything and runs every test: a Release build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a bounded fuzz run.
# JOBS sets the number of parallel build and test jobs (default: all
# processors); KV_FUZZ_SECONDS the time of each fuzz target (default 60).
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${KV_FUZZ_SECONDS:-60}

build() {  # build DIR cmake-options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" > /dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== Release build and tests"
build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure -j "$JOBS"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON -DKV_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS"

echo "== Fuzz targets, ${FUZZ_SECONDS} s each"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
cmake --build build/fuzz -j "$JOBS" --target fuzzers
for f in build/fuzz/fuzz/*; do
  [ -x "$f" ] || continue
  corpus="build/fuzz/corpus/$(basename "$f")"
  mkdir -p "$corpus"
  echo "fuzzing $(basename "$f")"
  "$f" -max_total_time="$FUZZ_SECONDS" -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
done
echo "all tests passed"
