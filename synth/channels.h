// The eight channels that follow the timeline at the current time of day.
#pragma once

#include "core/records.h"

namespace pelorin {

extern Channel chan[VOICE_SLOTS];  // one per voice slot, in slot order

// A double truncated toward zero and clamped to the int range; NaN gives 0.
int toInt(double value);

// The 16.16 phase increment per frame for a frequency at the output rate.
int phaseStep(double frequency);

// Moves per to the period in force at now (showing each period entered when
// flag is set) and sets every channel's parameters for the next block; bells
// are struck when per moved, and in the run's opening call (flag 0) when now
// is the very first millisecond of a period.
void corrVal(int flag);

// Zeroes the channels.
void resetChannels();

}  // namespace pelorin
