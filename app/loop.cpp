#include "app/loop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/keys.h"
#include "app/live.h"
#include "app/render.h"
#include "core/fatal.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "display/period.h"
#include "display/progress.h"
#include "display/status.h"
#include "display/terminal.h"
#include "output/sink.h"
#include "sequence/output_onto.h"
#include "sequence/source.h"
#include "sequence/time_line.h"
#include "synth/bed_block.h"
#include "synth/block.h"
#include "synth/block_write.h"
#include "synth/channels.h"
#include "synth/volume.h"

namespace pelorin {

LoopClock startClock() { return LoopClock{1999 / out_buf_ms + 1, (fast_mult - 1) * out_buf_ms, 0}; }

int nowAfter(const LoopClock& clock) {
  int advance = clock.extra_advance + out_buf_ms;
  if (clock.fraction + out_buf_lo > 0xFFFF) advance += 1;
  int next = now + advance;
  // A single subtraction: now may rest on DAY_MS for one block.
  return next > DAY_MS ? next - DAY_MS : next;
}

void advanceClock(LoopClock& clock) {
  now = nowAfter(clock);
  clock.fraction = (clock.fraction + out_buf_lo) & 0xFFFF;
}

bool statusAfter(const LoopClock& clock, int position) {
  if (fast_mult > 20) return position & 1;
  return position == clock.group_size - 1;
}

void startTimeAndBudget() {
  now = opt_S ? fast_tim0 : runStart();
  if (opt_L > 0) {
    long long frames = static_cast<long long>(opt_L) * out_rate / 1000;
    byte_count = frames * out_bps;
  }
  if (opt_E) {
    long long span = t_per0(now, fast_tim1);
    long long frames = fast_mult > 1 ? previewFrames(span) : span * out_rate / 1000LL;
    // An end was asked for: a span too short for one frame still ends, after one frame.
    if (span > 0 && frames == 0) frames = 1;
    byte_count = frames * out_bps;
  }
}

long long fadeFrames() {
  if (opt_F <= 0 || byte_count <= 0) return 0;
  long long frames = fast_mult > 1 ? previewFrames(opt_F) : static_cast<long long>(opt_F) * out_rate / 1000;
  // A fade longer than the length starts with it, from the full level.
  return std::min(frames, byte_count / out_bps);
}

namespace {
// The generated time after k blocks at the run's speed, as the loop's clock
// counts it: whole milliseconds times the speed, and the fraction once per block.
long long clockAfter(long long k) { return k * fast_mult * out_buf_ms + k * out_buf_lo / 65536; }
}  // namespace

long long previewFrames(long long span) {
  if (span <= 0) return 0;
  const long long per_block = out_blen / 2;
  // A first guess from the average advance of a block, then the exact block.
  long long k = span * 65536 / (static_cast<long long>(fast_mult) * out_buf_ms * 65536 + out_buf_lo);
  while (k > 0 && clockAfter(k) >= span) --k;
  while (clockAfter(k + 1) < span) ++k;
  // Block k + 1 reaches the end: the frames of it that the clock needs, in proportion.
  long long before = clockAfter(k), after = clockAfter(k + 1);
  return k * per_block + (span - before) * per_block / (after - before);
}

void trackPeriods() {
  bool entered = false;
  while (enterNextPeriod()) {
    entered = true;
    showEnteredPeriod();
  }
  setChannels(1, entered);
}

namespace {
[[noreturn]] void runOutput() {
  LoopClock clock = startClock();
  startTimeAndBudget();
  startLevel(opt_v, fadeFrames());
  startProgress(byte_count);
  startOutput();
  if (!opt_Q) std::fputc('\n', stderr);
  corrVal(0);
  dispCurrPer(stderr);
  if (!opt_S) dispSilentStart(stderr);
  status();
  int workers = renderWorkers();
  // A streaming bed is decoded on a thread of its own unless one thread is asked for.
  if (workers > 1) readBedsAhead(out_blen / 2);
  if (rendersInParallel(workers)) renderParallel(clock, workers);
  startLiveClock();
  for (;;) {
    for (int i = 0; i < clock.group_size; ++i) {
      keepTimeOfDay(clock);
      trackPeriods();
      aimBeds(nowAfter(clock));
      outChunk();
      advanceClock(clock);
      if (statusAfter(clock, i)) status();
    }
  }
}
}  // namespace

void loop() {
  if (opt_O || opt_o) refuseOutputOntoSequence(opt_O ? nullptr : opt_o);
  openBeds();  // a bed that cannot be read leaves the output as it was
  setup_device();
  startKeys();
  // Every way out of the run, but its normal end and a failed write, which
  // end the output themselves, finishes the output the same way: a bed that
  // fails, a message, a lack of memory.
  try {
    runOutput();
  } catch (...) {
    finishOutput();
    throw;
  }
}

}  // namespace pelorin
