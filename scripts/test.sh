#!/usr/bin/env bash
# Builds and runs the whole test suite with GCC and with clang (warnings as
# errors), in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# that halts on the first error, and in a build with the Linux-only calls
# switched off; then the threaded parts under ThreadSanitizer, and the fuzz
# targets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# The README's install commands, as on a machine without GoogleTest.
scripts/readme-install.sh

jobs=$(nproc)

# The tree follows its .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror


# run_suite DIR CMAKE-ARGS... [-- CTEST-ARGS...]
run_suite() {
  local dir=$1
  shift
  local configure=() select=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift && select=("$@")
  cmake -S . -B "$dir" -G Ninja "${configure[@]}"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${select[@]}"
}

# The normal build compiles the benchmark too, so that it cannot rot unseen.
# It plays on the sound device: the tests of playing must run, not skip.
run_suite build -DPELORIN_BUILD_TESTS=ON -DPELORIN_BUILD_BENCHMARKS=ON -DPELORIN_REQUIRE_ALSA=ON -DPELORIN_REQUIRE_SNDFILE=ON -DPELORIN_WERROR=ON
# The same with clang, which warns of other things. The device's tests run
# one at a time with nothing beside them; the GCC and sanitizer builds play
# them, so that this one spends its time on the rest of the suite.
CXX=clang++ run_suite build-clang -DPELORIN_BUILD_TESTS=ON -DPELORIN_BUILD_BENCHMARKS=ON -DPELORIN_REQUIRE_ALSA=ON -DPELORIN_REQUIRE_SNDFILE=ON \
  -DPELORIN_WERROR=ON -- -E '^Device'
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-sanitize -DPELORIN_BUILD_TESTS=ON -DPELORIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPELORIN_REQUIRE_ALSA=ON -DPELORIN_REQUIRE_SNDFILE=ON

# The parallel render, the seeks it starts its workers from, the output paths
# and the faults, the encoded files (written from the workers' blocks, FLAC's
# frames encoded on them) and the renders with sound-file beds, under
# ThreadSanitizer.
TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/sanitizers/tsan.supp" \
  run_suite build-tsan -DPELORIN_BUILD_TESTS=ON -DPELORIN_TSAN=ON -DPELORIN_REQUIRE_ALSA=ON -DPELORIN_REQUIRE_SNDFILE=ON \
  -- -R '^(Parallel|VolumeAndFade|ChannelSeek|NoiseSeek|OutputPath|MemoryFault|OutputFault|WavIntegrity|EncodedOutput|EncodedFiles|FlacStream|SoundBeds)\.'

# As on a POSIX system without Linux's own calls: every one of them left to
# its portable fallback, and none in the program; without ALSA, the one
# sound system served so far, so that such a build says it cannot play; and
# without libsndfile, so that it refuses sound files with a message.
run_suite build-portable -DPELORIN_BUILD_TESTS=ON -DPELORIN_LINUX_CALLS=OFF -DPELORIN_WITH_ALSA=OFF -DPELORIN_WITH_SNDFILE=OFF
if nm build-portable/pelorin | grep -w -e sched_getaffinity -e __sched_cpucount; then
  echo "test.sh: the portable build calls the Linux-only functions above"
  exit 1
fi

# The fuzz targets, each for FUZZ_SECONDS (default 60) at the same time.
fuzz/run.sh
