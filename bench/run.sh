#!/usr/bin/env bash
# Measures how fast Pelorin renders, side by side with sox and ffmpeg on the
# same machine in the same run, and how much memory it needs:
#
#   1. one hour of 44100 Hz 16-bit stereo, a 200 Hz tone left, 210 Hz right
#      and pink noise on both, to /dev/null: sox's synth, an ffmpeg lavfi graph
#      (sine + anoisesrc, one thread), pelorin (one binaural voice 205+10 with
#      pink noise), and dd pushing the same bytes through a pipe (the ceiling);
#   2. the same hour with eight voices (binaural tones, pink noise, a bell
#      struck every ten seconds): frames per second, cost against one voice;
#   3. side by side in interleaved rounds: the hour rendered to a new WAV file
#      and to a new raw file in /tmp (against ffmpeg writing the same WAV, and
#      dd writing the same bytes in 64 KiB blocks), to /dev/null (against
#      ffmpeg), and the eight voices against the serial path (PELORIN_THREADS=1),
#      each with every core and with 2 workers; and the peak resident size of
#      a parallel render;
#   4. peak resident size of a 1-hour and a 3-hour render, against a run that
#      only loads the program;
#   5. the -D listing and the start-up of sequences of 10,000 and 100,000 lines;
#   6. the Google Benchmark of outChunk per tone-set;
#   7. threads, in interleaved rounds: the eight voices to /dev/null at 1, 2,
#      4, 8 and every core (beside another build's curve with --baseline), one
#      voice for an hour to a new WAV file with the default workers against dd
#      writing the same bytes, 1-second and 10-second renders with the default
#      workers against one, and where threads start to pay off (renders of
#      15 s to a minute on the workers the default gives them, at least 2,
#      against one; the default keeps renders below that size serial);
#   8. pipes and encoded files, in interleaved rounds: the first hour of
#      night.seq through -O | cat against dd | cat of the same bytes, the
#      eight voices into a pipe on every core against one worker, and the
#      whole of night.seq (-S -E) to FLAC against -O | flac -, to MP3
#      against -O | lame - at the same 192 kbit/s, and to Ogg Vorbis and Opus,
#      with the size of each file.
#   9. sound-file beds, made by sox and lame: an hour over a 10-minute 44.1 kHz
#      FLAC bed (which streams and loops six times) against the time
#      libsndfile alone needs to decode that hour, the same over a 48 kHz bed
#      resampled on one thread and on the default workers (where the bed is
#      decoded and resampled ahead on threads of its own), and the peak resident size of renders over a
#      10-minute 48 kHz FLAC bed, a 2-hour MP3 and a 5-minute bed held in
#      memory, against one without a bed.
#  10. encoded files on the workers, in interleaved rounds: the eight voices
#      for an hour to FLAC on the default workers against one worker
#      (PELORIN_THREADS=1), against ffmpeg's FLAC encoder on the same hour's
#      WAV and against -O | flac -; to MP3 (encoded by the thread that
#      writes) against -O | lame -r at the same 192 kbit/s.
#  11. the pink generator idle, serial, in interleaved rounds against another
#      build (--baseline, say of the main branch before it skipped the pink
#      noise): an hour of one binaural voice without noise, of silence, of one
#      voice with pink noise and of the eight voices, each as a ratio of the
#      baseline's time; without --baseline, the times alone.
#  12. playing on the sound device, in interleaved rounds: the CPU time and the
#      wake-ups (voluntary context switches, every thread's) per minute of
#      playing the eight voices live on a terminal, as a user starts it,
#      against aplay playing the same voices from a WAV, both through ALSA's
#      default device into a PulseAudio server of the benchmark's own (a null
#      sink); each figure a long run's less a short one's, so that starting
#      (reading the sequence, opening the device) is left out.
#
# Every job runs several times; the medians and their ratios are printed.
# The release build lives in its own folder (build-bench): -O3 with
# -ffp-contract=off and no target-specific flags, as users build it. With
# --native it adds -march=native, and first checks with the bit-exactness test
# that the samples stay the same. sox, ffmpeg and GNU time are installed
# through apt-get when missing.
#
# Sections 1, 2, 4, 5 and 6 measure the serial path (PELORIN_THREADS=1), one
# core against sox's and ffmpeg's one; section 3 sets the workers of each job.
#
# Usage: bench/run.sh [--native] [--baseline PELORIN] [runs]
#        (default 5 runs per job, or BENCH_RUNS; bench/run.sh 1 is a quick
#        check that everything runs; BENCH_SECTIONS="3 7" runs those alone;
#        --baseline names another build's binary, say of the main branch,
#        whose scaling curve section 7 measures in the same rounds)
set -euo pipefail
cd "$(dirname "$0")/.."

native=0 baseline=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --native) native=1 ;;
    --baseline) baseline=$(realpath "$2") && shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
sections=${BENCH_SECTIONS:-1 2 3 4 5 6 7 8 9 10 11 12}
want() { [[ " $sections " == *" $1 "* ]]; }
runs=${1:-${BENCH_RUNS:-5}}
build=build-bench
flags=(-DPELORIN_BUILD_TESTS=OFF)
targets=(pelorin pelorin_block_bench pelorin_decode_bench)
if ((native)); then
  build=build-bench-native
  flags=(-DCMAKE_CXX_FLAGS=-march=native -DPELORIN_BUILD_TESTS=ON)
  targets+=(pelorin_unit_tests)
fi

scripts/deps.sh ffmpeg time flac lame alsa-utils linux-perf >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_BENCHMARKS=ON "${flags[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}" >/dev/null
if ((native)); then
  "$build"/tests/pelorin_unit_tests --gtest_filter='BitExact.*' --gtest_brief=1 >&2 ||
    { echo "the samples change with -march=native: not benchmarking that build" >&2; exit 1; }
fi
bin=$build/pelorin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export PELORIN_THREADS=1
# with_workers N COMMAND...: the command with N worker threads; N "all"
# leaves PELORIN_THREADS unset, one worker for each processor.
with_workers() {
  local workers=$1
  shift
  if [[ $workers == all ]]; then env -u PELORIN_THREADS "$@"
  else env PELORIN_THREADS="$workers" "$@"; fi
}

HOUR_FRAMES=158760000            # 3600 s at 44100 Hz
HOUR_BYTES=$((HOUR_FRAMES * 4))  # 16-bit stereo

# Wall-clock milliseconds of one run of the command, all output thrown away.
time_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median milliseconds of runs runs of the command.
median_ms() {
  local r
  for ((r = 0; r < runs; r++)); do time_ms "$@"; done | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }'; }

# Peak resident size in KiB of one run.
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/peak"
}

sox_job() {
  sox -n -r 44100 -c 2 -b 16 -e signed -t raw /dev/null synth 3600 sine 200 sine 210 pinknoise mix pinknoise mix
}

# The same hour from an ffmpeg lavfi graph on one thread, written by pcm_s16le
# in the format and to the file given.
ffmpeg_to() {
  ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -filter_complex_threads 1 \
    -filter_complex "sine=frequency=200:sample_rate=44100:duration=3600[l];sine=frequency=210:sample_rate=44100:duration=3600[r];[l][r]amerge=inputs=2[t];anoisesrc=color=pink:sample_rate=44100:duration=3600:amplitude=0.3,pan=stereo|c0=c0|c1=c0[n];[t][n]amix=inputs=2:normalize=0[out]" \
    -map '[out]' -acodec pcm_s16le -y "$@"
}
ffmpeg_job() { ffmpeg_to -f s16le /dev/null; }

pelorin_one() { "$bin" -S -L "$1" -Q -o /dev/null -i 205+10/20 pink/30; }

dd_job() {
  dd if=/dev/zero bs=64K count="$HOUR_BYTES" iflag=count_bytes status=none | dd of=/dev/null bs=64K status=none
}

# Eight voices; the bell slot alternates between two pitches every ten
# seconds, so each time line strikes it and it rings 3.65 s of every ten.
eight_voices() {
  awk 'BEGIN {
    print "a: 205+10/12 pink/10 bell440/20 100+4/10 300+7.83/8 pink/5 150+3/8 55+2.5/8"
    print "b: 205+10/12 pink/10 bell660/20 100+4/10 300+7.83/8 pink/5 150+3/8 55+2.5/8"
    for (s = 0; s < 3 * 3600; s += 10) printf "%02d:%02d:%02d %s\n", s / 3600, (s / 60) % 60, s % 60, (s / 10) % 2 ? "b" : "a"
  }'
}

source bench/sequences.sh
eight_voices >"$work/eight.seq"
files=$(mktemp -d /tmp/pelorin-bench.XXXXXX)
trap 'rm -rf "$work" "$files"' EXIT
cores=$(nproc)
# goal A B CONDITION: "met" or "NOT met", by an awk condition on a and b.
goal() { awk -v a="$1" -v b="$2" "BEGIN { print ($3) ? \"met\" : \"NOT met\" }"; }

echo "Pelorin $(git describe --always --dirty 2>/dev/null || echo '?'), $runs runs per job, medians; $(nproc) CPUs: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Release build in $build: -O3 -ffp-contract=off$( ((native)) && echo ' -march=native')"
echo

if want 1; then
echo "1. One hour of 44100 Hz 16-bit stereo ($HOUR_BYTES bytes) to /dev/null, on one thread"
sox_ms=$(median_ms sox_job)
ffmpeg_ms=$(median_ms ffmpeg_job)
one_ms=$(median_ms pelorin_one 01:00:00)
dd_ms=$(median_ms dd_job)
printf '   %-44s %9s  %s\n' job "median s" "pelorin is"
printf '   %-44s %9s  %sx faster\n' "sox synth (2 sines + pink noise)" "$(seconds "$sox_ms")" "$(ratio "$sox_ms" "$one_ms")"
printf '   %-44s %9s  %sx faster\n' "ffmpeg lavfi (sine + anoisesrc, 1 thread)" "$(seconds "$ffmpeg_ms")" "$(ratio "$ffmpeg_ms" "$one_ms")"
printf '   %-44s %9s\n' "pelorin -i 205+10/20 pink/30" "$(seconds "$one_ms")"
printf '   %-44s %9s  %sx as slow as the pipe\n' "dd through a pipe (the ceiling)" "$(seconds "$dd_ms")" "$(ratio "$one_ms" "$dd_ms")"
echo "   goals: 30x sox: $(awk -v s="$sox_ms" -v p="$one_ms" 'BEGIN { print (s >= 30 * p ? "met" : "NOT met") }');" \
  "5x ffmpeg: $(awk -v f="$ffmpeg_ms" -v p="$one_ms" 'BEGIN { print (f >= 5 * p ? "met" : "NOT met") }')"
echo

fi

if want 2; then
echo "2. The same hour with eight voices (5 binaural, 2 pink, a ringing bell)"
one_ms=${one_ms:-$(median_ms pelorin_one 01:00:00)}
eight_ms=$(median_ms "$bin" -S -L 01:00:00 -Q -o /dev/null "$work/eight.seq")
fps() { awk -v ms="$1" -v n="$HOUR_FRAMES" 'BEGIN { printf "%.1f M", n / ms / 1000 }'; }
printf '   %-44s %9s  %s frames/s\n' "one voice + pink" "$(seconds "$one_ms")" "$(fps "$one_ms")"
printf '   %-44s %9s  %s frames/s, %sx the time of one voice\n' "eight voices" "$(seconds "$eight_ms")" "$(fps "$eight_ms")" "$(ratio "$eight_ms" "$one_ms")"
echo

fi

if want 3; then
echo "3. Side by side, $runs interleaved rounds: to new files in /tmp, to /dev/null, on several cores"
threaded=0
grep -q PELORIN_THREADS "$bin" && threaded=1

ffmpeg_wav() { ffmpeg_to -f wav "$files/ffmpeg.wav"; }
dd_file() { dd if=/dev/zero of="$files/dd.raw" bs=64K count="$HOUR_BYTES" iflag=count_bytes status=none; }
# pelorin_to WORKERS OUTPUT-OPTIONS...: one hour of one voice and pink noise.
pelorin_to() {
  local workers=$1
  shift
  with_workers "$workers" "$bin" -S -L 01:00:00 -Q "$@" -i 205+10/20 pink/30
}
eight_with() { with_workers "$1" "$bin" -S -L 01:00:00 -Q -o /dev/null "$work/eight.seq"; }

# Every job once per round, in the same order, each file new (removed before
# its run, outside the time), so that a slow moment of the machine falls on
# all of them alike.
jobs=(ffmpeg_wav wav_all wav_2 dd_file raw_all raw_2 ffmpeg_null null_all null_2 eight_1 eight_all eight_2)
run_job() {
  case $1 in
    ffmpeg_wav) ffmpeg_wav ;;
    wav_*) pelorin_to "${1#wav_}" -W -o "$files/pelorin.wav" ;;
    dd_file) dd_file ;;
    raw_*) pelorin_to "${1#raw_}" -o "$files/pelorin.raw" ;;
    ffmpeg_null) ffmpeg_job ;;
    null_*) pelorin_to "${1#null_}" -o /dev/null ;;
    eight_*) eight_with "${1#eight_}" ;;
  esac
}
for ((r = 0; r < runs; r++)); do
  for job in "${jobs[@]}"; do
    rm -f "$files"/*.wav "$files"/*.raw
    time_ms run_job "$job" >>"$work/ms-$job"
  done
done
rm -f "$files"/*.wav "$files"/*.raw
declare -A ms
for job in "${jobs[@]}"; do ms[$job]=$(median <"$work/ms-$job"); done

printf '   %-40s %9s %18s %18s   %s\n' "pelorin against" "other s" "all $cores cores" "2 workers" goal
row() {  # row LABEL OTHER-MS ALL-MS TWO-MS RATIO-KIND GOAL-TEXT GOAL-CONDITION
  local label=$1 other=$2 all=$3 two=$4 kind=$5 text=$6 cond=$7 r_all r_two
  if [[ $kind == slower ]]; then r_all=$(ratio "$all" "$other") r_two=$(ratio "$two" "$other")
  else r_all=$(ratio "$other" "$all") r_two=$(ratio "$other" "$two"); fi
  printf '   %-40s %9s %9s s %5sx %9s s %5sx   %s: %s\n' "$label" "$(seconds "$other")" "$(seconds "$all")" "$r_all" \
    "$(seconds "$two")" "$r_two" "$text" "$(goal "$r_all" 0 "$cond")"
}
row "ffmpeg writing the same WAV" "${ms[ffmpeg_wav]}" "${ms[wav_all]}" "${ms[wav_2]}" faster ">= 8x faster" 'a >= 8'
row "dd, 64 KiB blocks, same bytes to a file" "${ms[dd_file]}" "${ms[raw_all]}" "${ms[raw_2]}" slower "<= 1.5x the time" 'a <= 1.5'
row "ffmpeg to /dev/null" "${ms[ffmpeg_null]}" "${ms[null_all]}" "${ms[null_2]}" faster ">= 15x faster" 'a >= 15'
row "eight voices, serial (PELORIN_THREADS=1)" "${ms[eight_1]}" "${ms[eight_all]}" "${ms[eight_2]}" faster \
  ">= 4x faster with 8+ cores" "a >= 4 || $cores < 8"
echo "   (ratios: how many times faster than the other job, or for dd how many times its time)"
((threaded)) || echo "   this build knows no PELORIN_THREADS: every column is the serial path"
load_kib=$(peak_kib "$bin")
par_wav_kib=$(peak_kib env -u PELORIN_THREADS "$bin" -S -L 01:00:00 -Q -W -o "$files/pelorin.wav" -i 205+10/20 pink/30)
rm -f "$files"/*.wav
par_eight_kib=$(peak_kib env -u PELORIN_THREADS "$bin" -S -L 01:00:00 -Q -o /dev/null "$work/eight.seq")
printf '   %-40s %9s KiB  (+%s KiB beyond the loaded program)\n' "peak resident, parallel WAV render" "$par_wav_kib" $((par_wav_kib - load_kib))
printf '   %-40s %9s KiB  (+%s KiB beyond the loaded program)\n' "peak resident, parallel eight voices" "$par_eight_kib" $((par_eight_kib - load_kib))
echo "   goal: at most 16 MiB beyond the loaded program:" \
  "$( ((par_wav_kib - load_kib <= 16384 && par_eight_kib - load_kib <= 16384)) && echo met || echo 'NOT met')"
echo

fi

if want 4; then
echo "4. Peak resident size, on one thread"
load_kib=$(peak_kib "$bin")
hour_kib=$(peak_kib "$bin" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/30)
three_kib=$(peak_kib "$bin" -S -L 03:00:00 -Q -o /dev/null -i 205+10/20 pink/30)
eight1_kib=$(peak_kib "$bin" -S -L 01:00:00 -Q -o /dev/null "$work/eight.seq")
eight3_kib=$(peak_kib "$bin" -S -L 03:00:00 -Q -o /dev/null "$work/eight.seq")
printf '   %-44s %9s KiB\n' "program loaded only (usage text)" "$load_kib"
printf '   %-44s %9s KiB\n' "1-hour render, one voice" "$hour_kib"
printf '   %-44s %9s KiB  (+%s KiB beyond the loaded program)\n' "3-hour render, one voice" "$three_kib" $((three_kib - load_kib))
printf '   %-44s %9s KiB\n' "1-hour render, the eight-voice sequence" "$eight1_kib"
printf '   %-44s %9s KiB  (the 1080-line timeline held in memory)\n' "3-hour render, the eight-voice sequence" "$eight3_kib"
echo "   goal: under 4 MiB beyond the program, the same for 1 and 3 hours:" \
  "$( ((three_kib - load_kib < 4096 && three_kib - hour_kib < 256 && eight3_kib - eight1_kib < 256)) && echo met || echo 'NOT met')"
echo

fi

if want 5; then
echo "5. Long sequences"
printf '   %-12s %14s %9s %14s %9s\n' lines "-D listing ms" ratio "start-up ms" ratio
prev_list= prev_start=
for n in 10000 100000; do
  generate plain "$n" >"$work/long-$n.seq"
  list_ms=$(median_ms "$bin" -D "$work/long-$n.seq")
  start_ms=$(median_ms "$bin" -S -L 00:00:01 -Q -o /dev/null "$work/long-$n.seq")
  printf '   %-12s %14s %9s %14s %9s\n' "$n" "$list_ms" "${prev_list:+$(ratio "$list_ms" "$((prev_list > 0 ? prev_list : 1))")}" \
    "$start_ms" "${prev_start:+$(ratio "$start_ms" "$((prev_start > 0 ? prev_start : 1))")}"
  prev_list=$list_ms prev_start=$start_ms
done
echo "   (start-up: read the sequence, build the timeline, render one second)"
echo

fi

if want 6; then
echo "6. outChunk per tone-set (Google Benchmark)"
"$build"/bench/pelorin_block_bench --benchmark_repetitions=$((runs < 3 ? 3 : runs)) --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ { sub(/_median/, "", $1); for (i = 1; i <= NF; i++) if ($i ~ /^frames\/s=/) { sub(/frames\/s=/, "", $i); sub(/\/s$/, "", $i); sub(/M$/, " M", $i); printf "   %-44s %12s frames/s\n", $1, $i } }'
fi
echo

if want 7; then
echo "7. Threads, $runs interleaved rounds on $cores cores (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
# The worker counts of the scaling curve: 1, 2, 4, 8 and every core, those
# the machine has.
counts=()
for n in 1 2 4 8 "$cores"; do ((n <= cores)) && [[ " ${counts[*]} " != *" $n "* ]] && counts+=("$n"); done
builds=(now)
[[ -n $baseline ]] && builds+=(baseline)
binary_of() { if [[ $1 == baseline ]]; then echo "$baseline"; else echo "$bin"; fi; }
# short VOICES SECONDS WORKERS REPS: REPS renders in a row, for a time that
# the clock's milliseconds can tell apart.
short() {
  local voices=$1 length=$2 workers=$3 reps=$4 i
  for ((i = 0; i < reps; i++)); do
    if [[ $voices == one ]]; then with_workers "$workers" "$bin" -S -L "$length" -Q -o /dev/null -i 205+10/20 pink/30
    else with_workers "$workers" "$bin" -S -L "$length" -Q -o /dev/null "$work/eight.seq"; fi
  done
}
short_lengths=(00:00:01 00:00:10)
pay_lengths=(00:00:15 00:00:20 00:00:25 00:00:30 00:00:45 00:01:00)
reps_of() { case $1 in 00:00:01) echo 40 ;; 00:00:1?) echo 10 ;; 00:00:[2-4]?) echo 6 ;; *) echo 4 ;; esac; }
# The workers the default gives a render of LENGTH at 44100 Hz (a task of 16
# blocks of 4096 frames, at least 8 tasks a worker), but at least 2.
pay_workers() {
  local s=$((10#${1:0:2} * 3600 + 10#${1:3:2} * 60 + 10#${1:6:2}))
  local tasks=$(((s * 44100 + 65535) / 65536)) n
  n=$((tasks / 8))
  ((n > cores)) && n=$cores
  ((n < 2)) && n=2
  echo "$n"
}
jobs7=(wav7_all dd7)
for build in "${builds[@]}"; do for n in "${counts[@]}"; do jobs7+=("curve_${build}_$n"); done; done
for len in "${short_lengths[@]}"; do for v in one eight; do jobs7+=("short_${v}_${len}_1" "short_${v}_${len}_all"); done; done
for len in "${pay_lengths[@]}"; do for v in one eight; do jobs7+=("pay_${v}_${len}_1" "pay_${v}_${len}_$(pay_workers "$len")"); done; done
run_job7() {
  local job=$1 parts
  IFS=_ read -ra parts <<<"$job"
  case $job in
    wav7_all) env -u PELORIN_THREADS "$bin" -S -L 01:00:00 -Q -W -o "$files/pelorin.wav" -i 205+10/20 pink/30 ;;
    dd7) dd if=/dev/zero of="$files/dd.wav" bs=64K count=$((HOUR_BYTES + 44)) iflag=count_bytes status=none ;;
    curve_*) with_workers "${parts[2]}" "$(binary_of "${parts[1]}")" -S -L 01:00:00 -Q -o /dev/null "$work/eight.seq" ;;
    short_*) short "${parts[1]}" "${parts[2]}" "${parts[3]}" "$(reps_of "${parts[2]}")" ;;
    pay_*) short "${parts[1]}" "${parts[2]}" "${parts[3]}" "$(reps_of "${parts[2]}")" ;;
  esac
}
for ((r = 0; r < runs; r++)); do
  for job in "${jobs7[@]}"; do
    rm -f "$files"/*.wav
    time_ms run_job7 "$job" >>"$work/ms7-$job"
  done
done
rm -f "$files"/*.wav
declare -A ms7
for job in "${jobs7[@]}"; do ms7[$job]=$(median <"$work/ms7-$job"); done

echo "   eight voices, one hour to /dev/null: median s, and times as fast as one worker of the same build"
printf '   %-10s' workers
for n in "${counts[@]}"; do printf ' %14s' "$n"; done
echo
for build in "${builds[@]}"; do
  printf '   %-10s' "$build"
  for n in "${counts[@]}"; do
    printf ' %7s %5sx' "$(seconds "${ms7[curve_${build}_$n]}")" "$(ratio "${ms7[curve_${build}_1]}" "${ms7[curve_${build}_$n]}")"
  done
  echo
done
top=${counts[-1]}
want_x=$(awk -v c="$top" 'BEGIN { print (c >= 15 ? 10 : 0.67 * c) }')
speedup=$(ratio "${ms7[curve_now_1]}" "${ms7[curve_now_$top]}")
echo "   goal: at $top workers at least ${want_x}x the serial run: $(goal "$speedup" "$want_x" 'a >= b') (${speedup}x)"
wav_x=$(awk -v a="${ms7[wav7_all]}" -v b="${ms7[dd7]}" 'BEGIN { printf "%.2f", a / b }')
printf '   %-52s %7s s\n' "one voice, one hour, new WAV file, default workers" "$(seconds "${ms7[wav7_all]}")"
printf '   %-52s %7s s\n' "dd writing the same bytes to a new file, 64 KiB" "$(seconds "${ms7[dd7]}")"
echo "   goal: at most 1.3x the time of dd: $(goal "$wav_x" 1.3 'a <= b') (${wav_x}x)"
echo "   short renders to /dev/null, ms per render: one worker, the default workers ($cores), their ratio"
short_met=met
for len in "${short_lengths[@]}"; do
  for v in one eight; do
    reps=$(reps_of "$len")
    serial=${ms7[short_${v}_${len}_1]} def=${ms7[short_${v}_${len}_all]}
    x=$(awk -v a="$def" -v b="$serial" 'BEGIN { printf "%.2f", a / b }')
    [[ $(goal "$x" 1.1 'a <= b') == met ]] || short_met='NOT met'
    printf '   %-8s %-6s voice(s) %9s %9s %7sx\n' "$len" "$v" "$(awk -v m="$serial" -v n="$reps" 'BEGIN { printf "%.1f", m / n }')" \
      "$(awk -v m="$def" -v n="$reps" 'BEGIN { printf "%.1f", m / n }')" "$x"
  done
done
echo "   goal: the default workers within 10 % of one worker: $short_met"
echo "   where threads pay off: ms per render, one worker against the workers the default gives it, at least 2"
for len in "${pay_lengths[@]}"; do
  for v in one eight; do
    reps=$(reps_of "$len") n=$(pay_workers "$len")
    serial=${ms7[pay_${v}_${len}_1]} par=${ms7[pay_${v}_${len}_$n]}
    printf '   %-8s %-6s voice(s) %9s %9s on %2s %7sx faster\n' "$len" "$v" "$(awk -v m="$serial" -v n="$reps" 'BEGIN { printf "%.1f", m / n }')" \
      "$(awk -v m="$par" -v n="$reps" 'BEGIN { printf "%.1f", m / n }')" "$n" "$(awk -v a="$serial" -v b="$par" 'BEGIN { printf "%.2f", a / b }')"
  done
done
echo "   (by default renders below 30 s at 44100 Hz stay serial, and a worker gets 8 tasks at least; PELORIN_THREADS=N asks for N)"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want 8; then
echo
echo "8. Pipes and encoded files, $runs interleaved rounds on $cores cores (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
night=examples/night.seq
night_bytes=$(env -u PELORIN_THREADS "$bin" -Q -S -L 01:00:00 -O "$night" | wc -c)
raw_flags=(--force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100)
jobs8=(cat_pelorin cat_dd pipe8_1 pipe8_all flac_in flac_pipe mp3_in mp3_pipe ogg_in opus_in)
run_job8() {
  case $1 in
    cat_pelorin) env -u PELORIN_THREADS "$bin" -Q -S -L 01:00:00 -O "$night" | cat >/dev/null ;;
    cat_dd) dd if=/dev/zero bs=64K count="$night_bytes" iflag=count_bytes status=none | cat >/dev/null ;;
    pipe8_*) with_workers "${1#pipe8_}" "$bin" -S -L 01:00:00 -Q -O "$work/eight.seq" | cat >/dev/null ;;
    flac_in) env -u PELORIN_THREADS "$bin" -Q -S -E -o "$files/night.flac" "$night" ;;
    flac_pipe) env -u PELORIN_THREADS "$bin" -Q -S -E -O "$night" | flac -s "${raw_flags[@]}" -o "$files/night.flac" - ;;
    mp3_in) env -u PELORIN_THREADS "$bin" -Q -S -E -o "$files/night.mp3" "$night" ;;
    mp3_pipe) env -u PELORIN_THREADS "$bin" -Q -S -E -O "$night" |
      lame --silent -r -s 44.1 --bitwidth 16 --signed --little-endian -b 192 - "$files/night.mp3" ;;
    ogg_in) env -u PELORIN_THREADS "$bin" -Q -S -E -o "$files/night.ogg" "$night" ;;
    opus_in) env -u PELORIN_THREADS "$bin" -Q -S -E -o "$files/night.opus" "$night" ;;
  esac
}
declare -A size8
for ((r = 0; r < runs; r++)); do
  for job in "${jobs8[@]}"; do
    rm -f "$files"/night.*
    time_ms run_job8 "$job" >>"$work/ms8-$job"
    for f in "$files"/night.*; do [[ -e $f ]] && size8[$job]=$(stat -c %s "$f"); done
  done
done
rm -f "$files"/night.*
declare -A ms8
for job in "${jobs8[@]}"; do ms8[$job]=$(median <"$work/ms8-$job"); done
mib() { awk -v b="$1" 'BEGIN { printf "%.0f MiB", b / 1048576 }'; }
cat_x=$(awk -v a="${ms8[cat_pelorin]}" -v b="${ms8[cat_dd]}" 'BEGIN { printf "%.2f", a / b }')
printf '   %-52s %8s s\n' "night.seq's first hour, -O | cat" "$(seconds "${ms8[cat_pelorin]}")"
printf '   %-52s %8s s\n' "dd | cat, the same $night_bytes bytes" "$(seconds "${ms8[cat_dd]}")"
echo "   goal: at most 1.5x the time of dd | cat: $(goal "$cat_x" 1.5 'a <= b') (${cat_x}x)"
pipe_x=$(ratio "${ms8[pipe8_1]}" "${ms8[pipe8_all]}")
printf '   %-52s %8s s\n' "eight voices, one hour into a pipe, one worker" "$(seconds "${ms8[pipe8_1]}")"
printf '   %-52s %8s s\n' "the same on the default workers ($cores)" "$(seconds "${ms8[pipe8_all]}")"
echo "   goal: at least 5x as fast with 15 workers: $(goal "$pipe_x" "$cores" 'a >= 5 || b < 15') (${pipe_x}x)"
echo "   night.seq, -S -E (8 hours), median s and size:"
for pair in "flac_in:-o night.flac" "flac_pipe:-O | flac -" "mp3_in:-o night.mp3" "mp3_pipe:-O | lame -b 192 -" \
  "ogg_in:-o night.ogg" "opus_in:-o night.opus"; do
  job=${pair%%:*}
  printf '   %-52s %8s s %10s\n' "${pair#*:}" "$(seconds "${ms8[$job]}")" "$(mib "${size8[$job]:-0}")"
done
echo "   goals: FLAC at most the time of -O | flac -: $(goal "${ms8[flac_in]}" "${ms8[flac_pipe]}" 'a <= b');" \
  "MP3 at most the time of -O | lame -: $(goal "${ms8[mp3_in]}" "${ms8[mp3_pipe]}" 'a <= b')"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want 9; then
echo
echo "9. Sound-file beds, $runs interleaved rounds (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
rain=(synth 600 pinknoise gain -6 highpass 300 lowpass 5000 tremolo 0.15 25 gain 6)
sox -n -r 44100 -c 2 -b 16 "$work/bed44.flac" "${rain[@]}" 2>/dev/null
sox -n -r 48000 -c 2 -b 16 "$work/bed48.flac" "${rain[@]}" 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/bed5.flac" synth 300 pinknoise gain -6 highpass 300 lowpass 5000 gain 6 2>/dev/null
sox -n -r 44100 -c 2 -b 16 -t wav - synth 7200 pinknoise gain -6 highpass 300 lowpass 5000 tremolo 0.15 25 gain 6 \
  2>/dev/null | lame --quiet -b 128 - "$work/bed2h.mp3"
jobs9=(decode bed44_all bed44_1 bed48_1 bed48_all none_all)
run_job9() {
  case $1 in
    decode) "$build"/bench/pelorin_decode_bench "$work/bed44.flac" "$HOUR_FRAMES" ;;
    bed44_all) with_workers all "$bin" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/10 "file:$work/bed44.flac/50" ;;
    bed44_1) with_workers 1 "$bin" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/10 "file:$work/bed44.flac/50" ;;
    bed48_1) with_workers 1 "$bin" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/10 "file:$work/bed48.flac/50" ;;
    bed48_all) with_workers all "$bin" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/10 "file:$work/bed48.flac/50" ;;
    none_all) with_workers all "$bin" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/10 ;;
  esac
}
for ((r = 0; r < runs; r++)); do
  for job in "${jobs9[@]}"; do time_ms run_job9 "$job" >>"$work/ms9-$job"; done
done
declare -A ms9
for job in "${jobs9[@]}"; do ms9[$job]=$(median <"$work/ms9-$job"); done
printf '   %-62s %7s s\n' "libsndfile decoding one hour of the 10-minute 44.1 kHz FLAC" "$(seconds "${ms9[decode]}")"
printf '   %-62s %7s s\n' "an hour of a voice and pink noise over it, default workers" "$(seconds "${ms9[bed44_all]}")"
printf '   %-62s %7s s\n' "the same on one thread" "$(seconds "${ms9[bed44_1]}")"
printf '   %-62s %7s s\n' "the same hour without the bed, default workers" "$(seconds "${ms9[none_all]}")"
over=$(awk -v a="${ms9[bed44_all]}" -v b="${ms9[decode]}" 'BEGIN { printf "%.2f", a / b }')
echo "   goal: at most the decoding plus 20 %: $(goal "$over" 1.2 'a <= b') (${over}x)"
fast=$(awk -v ms="${ms9[bed48_1]}" 'BEGIN { printf "%.0f", 3600000 / ms }')
printf '   %-62s %7s s  (%sx real time)\n' "an hour over a 48 kHz FLAC bed resampled, one thread" "$(seconds "${ms9[bed48_1]}")" "$fast"
echo "   goal: at least 100x real time on one core: $(goal "$fast" 100 'a >= b')"
printf '   %-62s %7s s\n' "the same on the default workers (the bed decoded and resampled ahead)" "$(seconds "${ms9[bed48_all]}")"
ahead=$(awk -v a="${ms9[bed48_all]}" -v b="${ms9[bed48_1]}" 'BEGIN { printf "%.2f", a / b }')
echo "   goal: at most 0.75x the one-thread time: $(goal "$ahead" 0.75 'a <= b') (${ahead}x)"
# peak_kib runs a program, not a shell function: the workers go through env.
for workers in 1 all; do
  label=$([[ $workers == 1 ]] && echo "one thread" || echo "default workers")
  threads=(env PELORIN_THREADS=1)
  [[ $workers == all ]] && threads=(env -u PELORIN_THREADS)
  none_kib=$(peak_kib "${threads[@]}" "$bin" -S -L 00:10:00 -Q -o /dev/null -i 205+10/20 pink/10)
  echo "   peak resident, 10 minutes rendered, $label:"
  printf '     %-52s %9s KiB\n' "without a bed" "$none_kib"
  for bed in bed48.flac:"10-minute 48 kHz stereo FLAC bed (streams)" bed2h.mp3:"2-hour 128 kbit/s MP3 bed (streams)" \
    bed5.flac:"5-minute 44.1 kHz FLAC bed (held in memory)"; do
    kib=$(peak_kib "${threads[@]}" "$bin" -S -L 00:10:00 -Q -o /dev/null -i 205+10/20 pink/10 "file:$work/${bed%%:*}/50")
    printf '     %-52s %9s KiB  (+%s KiB)\n' "${bed#*:}" "$kib" $((kib - none_kib))
  done
done
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want 10; then
echo
echo "10. Encoded files on the workers: the eight voices for an hour, $runs interleaved rounds on $cores cores" \
  "(load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
raw_flags=(--force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100)
"$bin" -Q -S -L 01:00:00 -W -o "$files/hour.wav" "$work/eight.seq"
jobs10=(flac_all flac_1 flac_ffmpeg flac_pipe mp3_in mp3_pipe)
run_job10() {
  case $1 in
    flac_all) with_workers all "$bin" -Q -S -L 01:00:00 -o "$files/x.flac" "$work/eight.seq" ;;
    flac_1) with_workers 1 "$bin" -Q -S -L 01:00:00 -o "$files/x.flac" "$work/eight.seq" ;;
    flac_ffmpeg) ffmpeg -nostdin -hide_banner -loglevel error -y -i "$files/hour.wav" -c:a flac "$files/x.flac" ;;
    flac_pipe) with_workers all "$bin" -Q -S -L 01:00:00 -O "$work/eight.seq" |
      flac -s -f "${raw_flags[@]}" -o "$files/x.flac" - ;;
    mp3_in) with_workers all "$bin" -Q -S -L 01:00:00 -o "$files/x.mp3" "$work/eight.seq" ;;
    mp3_pipe) with_workers all "$bin" -Q -S -L 01:00:00 -O "$work/eight.seq" |
      lame --silent -r -s 44.1 --bitwidth 16 --signed --little-endian -b 192 - "$files/x.mp3" ;;
  esac
}
for ((r = 0; r < runs; r++)); do
  for job in "${jobs10[@]}"; do
    rm -f "$files"/x.*
    time_ms run_job10 "$job" >>"$work/ms10-$job"
  done
done
rm -f "$files"/x.* "$files/hour.wav"
declare -A ms10
for job in "${jobs10[@]}"; do ms10[$job]=$(median <"$work/ms10-$job"); done
printf '   %-52s %8s s
' "-o x.flac, the default workers ($cores)" "$(seconds "${ms10[flac_all]}")"
for pair in "flac_1:-o x.flac, one worker" "flac_ffmpeg:ffmpeg's FLAC encoder on the hour's WAV" \
  "flac_pipe:-O | flac -"; do
  job=${pair%%:*}
  printf '   %-52s %8s s  %sx the time of -o x.flac on the workers\n' "${pair#*:}" "$(seconds "${ms10[$job]}")" \
    "$(ratio "${ms10[$job]}" "${ms10[flac_all]}")"
done
echo "   goals: at least 5x as fast as -O | flac -: $(goal "${ms10[flac_pipe]}" "${ms10[flac_all]}" 'a >= 5 * b');" \
  "at least 3x as fast as ffmpeg's encoder: $(goal "${ms10[flac_ffmpeg]}" "${ms10[flac_all]}" 'a >= 3 * b')"
printf '   %-52s %8s s\n' "-o x.mp3 (encoded by the thread that writes)" "$(seconds "${ms10[mp3_in]}")"
printf '   %-52s %8s s  %sx the time of -o x.mp3\n' "-O | lame -r -b 192 -" "$(seconds "${ms10[mp3_pipe]}")" \
  "$(ratio "${ms10[mp3_pipe]}" "${ms10[mp3_in]}")"
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want 11; then
echo
echo "11. The pink generator idle: an hour serially, $runs interleaved rounds" \
  "(load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
builds11=(now)
[[ -n $baseline ]] && builds11+=(baseline)
kinds11=(binaural silence pink eight)
run_job11() {
  local binary=$bin
  [[ $1 == baseline ]] && binary=$baseline
  case $2 in
    binaural) "$binary" -S -L 01:00:00 -Q -o /dev/null -i 200+10/20 ;;
    silence) "$binary" -S -L 01:00:00 -Q -o /dev/null -i - ;;
    pink) "$binary" -S -L 01:00:00 -Q -o /dev/null -i 205+10/20 pink/30 ;;
    eight) "$binary" -S -L 01:00:00 -Q -o /dev/null "$work/eight.seq" ;;
  esac
}
for ((r = 0; r < runs; r++)); do
  for kind in "${kinds11[@]}"; do
    for build in "${builds11[@]}"; do time_ms run_job11 "$build" "$kind" >>"$work/ms11-$build-$kind"; done
  done
done
for kind in "${kinds11[@]}"; do
  now_ms=$(median <"$work/ms11-now-$kind")
  case $kind in
    binaural) what="one binaural voice, 200+10/20" ;;
    silence) what="silence, -i -" ;;
    pink) what="one voice with pink noise" ;;
    eight) what="eight voices" ;;
  esac
  if [[ -n $baseline ]]; then
    base_ms=$(median <"$work/ms11-baseline-$kind")
    printf '   %-36s %8s s  baseline %8s s  %sx its time\n' "$what" "$(seconds "$now_ms")" "$(seconds "$base_ms")" \
      "$(awk -v a="$now_ms" -v b="$base_ms" 'BEGIN { printf "%.2f", a / b }')"
    [[ $kind == binaural ]] && echo "   goal, one binaural voice at most 0.6x the baseline's time:" \
      "$(goal "$now_ms" "$base_ms" 'a <= 0.6 * b')"
  else
    printf '   %-36s %8s s\n' "$what" "$(seconds "$now_ms")"
  fi
done
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want 12; then
echo
short12=5 long12=65
echo "12. Playing on the sound device, per minute of playing (a ${long12} s run less a ${short12} s one)," \
  "$runs interleaved rounds (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
source bench/sound_server.sh
mkdir "$work/sound"
start_sound_server "$work/sound"
trap 'kill "$sound_server_pid" 2>/dev/null; rm -rf "$work" "$files"' EXIT
# The eight voices all day long, so that a live run strikes the bell whenever it starts.
awk 'BEGIN {
  print "a: 205+10/12 pink/10 bell440/20 100+4/10 300+7.83/8 pink/5 150+3/8 55+2.5/8"
  print "b: 205+10/12 pink/10 bell660/20 100+4/10 300+7.83/8 pink/5 150+3/8 55+2.5/8"
  for (s = 0; s < 24 * 3600; s += 10) printf "%02d:%02d:%02d %s\n", s / 3600, (s / 60) % 60, s % 60, (s / 10) % 2 ? "b" : "a"
}' >"$work/day.seq"
length12() { printf '0:%02d:%02d' $(($1 / 60)) $(($1 % 60)); }
(ulimit -f 20000 && "$bin" -S -L "$(length12 $long12)" -Q -W -o "$work/eight.wav" "$work/eight.seq")
# The command's CPU time in microseconds, every thread's, as perf counts it
# (the kernel's own account of a process ticks by 10 ms here), and its
# voluntary context switches.
cat >"$work/usage.py" <<'EOF'
import os, subprocess, sys
perf = sys.argv[1] + ".perf"
child = subprocess.Popen(["perf", "stat", "-x,", "-e", "task-clock", "-o", perf] + sys.argv[2:])
_, _, usage = os.wait4(child.pid, 0)
task_ms = next(float(line.split(",")[0]) for line in open(perf) if "task-clock" in line)
with open(sys.argv[1], "w") as out:
    print(round(task_ms * 1000), usage.ru_nvcsw, file=out)
EOF
# play12 WHO SECONDS: plays that long; appends "CPU-us wake-ups" to $work/play12-WHO-SECONDS.
play12() {
  local out=$work/play12-$1-$2
  if [[ $1 == pelorin ]]; then
    script -qec "python3 $work/usage.py $work/t12 $bin -L $(length12 "$2") $work/day.seq" /dev/null >/dev/null </dev/null
  else
    python3 "$work/usage.py" "$work/t12" aplay -q -d "$2" "$work/eight.wav"
  fi
  cat "$work/t12" >>"$out"
}
for ((r = 0; r < runs; r++)); do
  for who in pelorin aplay; do
    for secs in $short12 $long12; do play12 "$who" "$secs"; done
  done
done
# per_minute12 WHO COLUMN: the median of the column per minute, the long run's less the short one's.
per_minute12() {
  local long short
  long=$(awk -v c="$2" '{ print $c }' "$work/play12-$1-$long12" | median)
  short=$(awk -v c="$2" '{ print $c }' "$work/play12-$1-$short12" | median)
  awk -v l="$long" -v s="$short" -v d=$((long12 - short12)) 'BEGIN { printf "%d", (l - s) * 60 / d }'
}
cpu_p=$(per_minute12 pelorin 1) wake_p=$(per_minute12 pelorin 2)
cpu_a=$(per_minute12 aplay 1) wake_a=$(per_minute12 aplay 2)
printf '   %-36s CPU %6s s  wake-ups %6s\n' "pelorin, the eight voices live" "$(seconds "$((cpu_p / 1000))")" "$wake_p"
printf '   %-36s CPU %6s s  wake-ups %6s\n' "aplay of the same voices' WAV" "$(seconds "$((cpu_a / 1000))")" "$wake_a"
echo "   pelorin: $(awk -v a="$cpu_p" -v b="$cpu_a" 'BEGIN { printf "%.2f", a / b }')x aplay's CPU," \
  "$(awk -v a="$wake_p" -v b="$wake_a" 'BEGIN { printf "%.2f", a / b }')x its wake-ups;" \
  "goal, at most 1.5x both: $(goal "$cpu_p $wake_p" "$cpu_a $wake_a" 'split(a, p, " ") && split(b, q, " ") && p[1] <= 1.5 * q[1] && p[2] <= 1.5 * q[2]')"
kill "$sound_server_pid" 2>/dev/null
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
