#!/usr/bin/env bash
# A live run on the sound device, as a user starts it at night: no -S, the
# keys read from a terminal, the sound played through a PulseAudio server of
# this script's own (a null sink, recorded from its monitor as a listener
# would hear it). Measures
#   - how far the run keeps to the wall clock: the wall-clock time from the
#     start to the end against the length asked for, and the sound recorded
#     from its first to its last sounding frame against the same length;
#   - the CPU time (user + system) per minute of playing.
# With --baseline another build's binary (say of the main branch) runs the
# same length first, so that both are measured on the same machine.
#
# Usage: bench/live.sh [--baseline PELORIN] [minutes]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=
if [[ ${1:-} == --baseline ]]; then
  baseline=$(realpath "$2")
  shift 2
fi
minutes=${1:-10}
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pelorin >/dev/null
bin=$(realpath "$build/pelorin")

work=$(mktemp -d /tmp/pelorin-live-XXXXXX)
cleanup() {
  [[ -n $sound_server_pid ]] && kill "$sound_server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source bench/sound_server.sh
start_sound_server "$work"

# live BINARY: one run of the length on a terminal; prints its figures.
live() {
  local binary=$1 t0 t1
  parec -d bench.monitor --latency-msec=30 --format=s16le --rate=44100 --channels=2 --raw >"$work/heard.raw" &
  local recorder=$!
  sleep 1
  t0=$(date +%s%N)
  script -qec "/usr/bin/time -f '%U %S' -o $work/cpu $binary -L 0:$minutes:00 -i 200+10/20 pink/10" /dev/null \
    >/dev/null </dev/null
  t1=$(date +%s%N)
  sleep 0.5
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  python3 - "$work/heard.raw" "$t0" "$t1" "$minutes" "$work/cpu" <<'EOF'
import sys, array
heard, t0, t1, minutes, cpu = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
s = array.array('h', open(heard, 'rb').read())
frames = len(s) // 2
first = next(f for f in range(frames) if s[2 * f] or s[2 * f + 1])
last = next(f for f in range(frames - 1, -1, -1) if s[2 * f] or s[2 * f + 1])
length = minutes * 60
user, system = map(float, open(cpu).read().split()[-2:])
print(f"  wall clock from start to end: {(t1 - t0) / 1e9:.3f} s for {length:.0f} s "
      f"({(t1 - t0) / 1e9 - length:+.3f} s, the start and the last queue included)")
print(f"  sound heard: {(last - first + 1) / 44100:.3f} s ({(last - first + 1) / 44100 - length:+.3f} s)")
print(f"  CPU: {user + system:.2f} s in all, {(user + system) / minutes * 1000:.1f} ms per minute of playing")
EOF
}

if [[ -n $baseline ]]; then
  echo "baseline $baseline, $minutes minutes live:"
  live "$baseline"
fi
echo "pelorin $bin, $minutes minutes live:"
live "$bin"
