#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each of them for FUZZ_SECONDS
# (default 60; 0 skips fuzzing), all at once, starting from the seed corpus,
# the stored regressions, the examples and the test fixtures. Fails on any
# finding: the failing input is left in <build dir>/findings/; once the fault
# is fixed, keep the input in fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(seq options synth)
[ "$seconds" -gt 0 ] || { echo "FUZZ_SECONDS is 0: fuzzing skipped"; exit 0; }

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPELORIN_BUILD_FUZZERS=ON -DPELORIN_BUILD_TESTS=OFF
cmake --build "$dir" --target "${targets[@]/#/pelorin_fuzz_}"

rm -rf "$dir/findings" "$dir/work"
mkdir -p "$dir/findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/work/$t"
  seeds=(fuzz/corpus/"$t")
  [ -d fuzz/regressions/"$t" ] && seeds+=(fuzz/regressions/"$t")
  # Plain sequence files seed the sequence target; the others need their own framing.
  if [ "$t" = seq ]; then
    for d in examples tests/e2e/fixtures; do [ -d "$d" ] && seeds+=("$d"); done
  fi
  "$dir/fuzz/pelorin_fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=8192 -dict=fuzz/pelorin.dict \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" \
    "$dir/work/$t" "${seeds[@]}" > "$dir/findings/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -m1 number_of_executed_units "$dir/findings/$t.log" | sed 's/.*: *//') inputs in ${seconds}s, no finding"
  else
    failed=1
    echo "fuzz $t: FINDING (log and input in $dir/findings/)"
    grep -E -A25 "ERROR|runtime error|fuzz check failed|SUMMARY" "$dir/findings/$t.log" | head -60 || true
  fi
done
exit $failed
