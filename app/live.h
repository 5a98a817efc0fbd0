// A live run on the sound device keeps to the time of day: after a pause (a
// key, Ctrl-Z and fg, SIGSTOP and SIGCONT), a sound server that stalled or
// came back, or a suspend of the machine, the loop jumps forward to where the
// clock has got, as if the time between had played. A device that takes the
// sound faster than it plays (a file, or a clock that stands still) never
// makes it jump back: such runs write every frame, as a file does.
#pragma once

#include "app/loop.h"

namespace pelorin {

// Starts keeping the time for a run that plays on the device without -S
// or -q, from the loop's first block on.
void startLiveClock();

// Before each block of the loop: reads the keys, waits for a lost device
// to come back (a stop, q, or the end of the length end the run meanwhile),
// and when the clock has moved more than a second ahead of what is heard
// (or any whole block when the sound starts from silence anyway) fades out
// what still sounds and moves the generator, the time of day and the byte
// budget on to the clock. A length that ends within the jump ends the run.
void keepTimeOfDay(LoopClock& clock);

// The seconds the clock may run ahead of the sound before the run jumps.
constexpr int LIVE_SLACK_MS = 1000;

}  // namespace pelorin
