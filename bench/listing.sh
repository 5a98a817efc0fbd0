#!/usr/bin/env bash
# Times `pelorin -D` on generated sequences of 1,000, 10,000 and 100,000 time
# lines and prints the median of several runs for each, with the ratio to the
# next smaller size: a ratio near 10 means the cost grows linearly. The net
# ratio leaves out the fixed start-up cost of a run.
#
# Kinds of sequence:
#   plain   four different tone-sets in turn, ordinary transitions
#   slides  the same, every line sliding into the next ("->")
#   equal   every tone-set played twice in a row: the merge collapses the pairs
#   mixed   equal neighbours and slides together
#
# Usage: bench/listing.sh [runs]   (default 7 runs per sequence)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
build=build-bench-listing
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pelorin >/dev/null
bin=$build/pelorin

source bench/sequences.sh

# Wall-clock milliseconds of one listing, output thrown away.
time_once() {
  local t0 t1
  t0=$(date +%s%N)
  "$bin" -D "$1" >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The fixed cost of a run (start-up, the sine table), measured on one line.
generate plain 1 >"$work/one.seq"
base=$(for ((r = 0; r < runs; r++)); do time_once "$work/one.seq"; done | median)
ms() { awk -v u="$1" 'BEGIN { printf "%.2f", u / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
echo "start-up (one time line): $(ms "$base") ms, taken off before the net ratio"
printf '%-7s %8s %9s %11s %7s %7s\n' kind lines periods "median ms" ratio "net"
for kind in plain slides equal mixed; do
  prev=
  for n in 1000 10000 100000; do
    seq=$work/$kind-$n.seq
    generate "$kind" "$n" >"$seq"
    periods=$(( $("$bin" -D "$seq" | wc -l) / 2 ))
    us=$(for ((r = 0; r < runs; r++)); do time_once "$seq"; done | median)
    raw=- net=-
    if [[ -n $prev ]]; then
      raw=$(ratio "$us" "$prev")
      net=$(ratio $((us - base)) $((prev - base)))
    fi
    printf '%-7s %8d %9d %11s %7s %7s\n' "$kind" "$n" "$periods" "$(ms "$us")" "$raw" "$net"
    prev=$us
  done
done
