#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that halts on the first error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# The README's install commands, as on a machine without GoogleTest.
scripts/readme-install.sh

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The normal build compiles the benchmark too, so that it cannot rot unseen.
# Both play on the sound device: the tests of playing must run, not skip.
run_suite build -DPELORIN_BUILD_TESTS=ON -DPELORIN_BUILD_BENCHMARKS=ON -DPELORIN_REQUIRE_ALSA=ON
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-sanitize -DPELORIN_BUILD_TESTS=ON -DPELORIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPELORIN_REQUIRE_ALSA=ON

# The fuzz targets, each for FUZZ_SECONDS (default 60) at the same time.
fuzz/run.sh
