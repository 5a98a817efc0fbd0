// The bell: struck at its amplitude, it holds each ringing amplitude for a
// countdown of frames, then loses a twelfth of it and one more, until it is
// silent. What a bell does frame by frame is here, for the block generator and
// for anything that has to follow a bell without producing its samples.
#pragma once

#include "core/records.h"

namespace pelorin {

// Strikes the channel's bell at its amplitude with a fresh countdown. A bell
// that has died away starts its oscillator again from phase 0, as a new bell
// would; one still ringing runs on from where it is.
void strikeBell(Channel& ch);

// True when a bell whose slot has just turned off goes on ringing: it still
// sounds with an amplitude above 0. A negative one never dies away, so it is
// cut instead.
bool ringsOut(const Channel& ch);

// The frames, at most limit and at least 1, that a ringing bell still holds
// its present amplitude.
int bellHold(const Channel& ch, int limit);

// Counts frames (at most bellHold) off a ringing bell's countdown, taking the
// decay step and a fresh countdown when it runs out.
void bellCountdown(Channel& ch, int frames);

// Advances a bell by the given frames without producing samples, leaving its
// phase, countdown and amplitude exactly as generating them would.
void skipBell(Channel& ch, int frames);

}  // namespace pelorin
