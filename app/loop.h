// The generation loop: start time, byte budget, and the blocks without end.
#pragma once

namespace pelorin {

// The state the loop keeps between blocks.
struct LoopClock {
  int group_size;     // blocks per status group: their whole milliseconds reach 2000
  int extra_advance;  // whole milliseconds each block adds beyond its own length
  int fraction;       // the part of a millisecond owed, in 1/65536 ms
};

// The clock for the current block sizing and fast_mult.
LoopClock startClock();

// The now of the next block: now moved forward by one block's advance.
int nowAfter(const LoopClock& clock);

// Moves now forward by one block's advance.
void advanceClock(LoopClock& clock);

// Whether the status line is refreshed after the block at this position
// (from 0) of its status group: after every group, or with -q above 20 after
// every odd position.
bool statusAfter(const LoopClock& clock, int position);

// Sets now from -S/-q or the run's one reading of the clock (runStart), and
// byte_count from -L and -E.
void startTimeAndBudget();

// With -q, the frames of audio after which the loop's own clock has covered
// span milliseconds of generated time: the first block whose clock reaches the
// span is cut in proportion, so a preview ends where the sequence does (a
// block covers a little less than the speed times its length, so span / speed
// of audio would stop short).
long long previewFrames(long long span);

// The frames of the -F fade-out for the budget set (0 without -F or a
// length): the time given, of generated time with -q, and at most the length.
long long fadeFrames();

// Brings per and the channels up to date for the block at now, showing each
// period entered as it begins.
void trackPeriods();

// Refuses an output onto the sequence, opens the output and generates blocks
// until the budget is spent (exit 0), an error ends the run, or the process
// is stopped. Never returns.
[[noreturn]] void loop();

}  // namespace pelorin
