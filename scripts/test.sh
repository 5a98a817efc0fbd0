#!/usr/bin/env bash
# Builds and runs the whole test suite three times: a normal build, a build
# with AddressSanitizer and UndefinedBehaviorSanitizer that halts on the first
# error, and a build with the Linux-only calls switched off.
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
run_suite build -DPELORIN_BUILD_TESTS=ON -DPELORIN_BUILD_BENCHMARKS=ON
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-sanitize -DPELORIN_BUILD_TESTS=ON -DPELORIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# As on a POSIX system without Linux's own calls: every one of them left to
# its portable fallback, and none in the program.
run_suite build-portable -DPELORIN_BUILD_TESTS=ON -DPELORIN_LINUX_CALLS=OFF
if nm build-portable/pelorin | grep -w -e sched_getaffinity -e __sched_cpucount; then
  echo "test.sh: the portable build calls the Linux-only functions above"
  exit 1
fi

# The fuzz targets, each for FUZZ_SECONDS (default 60) at the same time.
fuzz/run.sh
