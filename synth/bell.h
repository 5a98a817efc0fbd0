// The bell: struck at its amplitude, it holds each ringing amplitude for a
// countdown of frames, then loses a twelfth of it and one more, until it is
// silent. What a bell does frame by frame is here, for the block generator and
// for anything that has to follow a bell without producing its samples.
#pragma once

#include "core/records.h"

namespace pelorin {

// Strikes the channel's bell at its amplitude with a fresh countdown. A bell
// that has died away starts at once, its oscillator from phase 0, as a new bell
// would. One still ringing would jump to the new amplitude mid-cycle, a click:
// its strike waits (strike_due) for the first frame of the next block that
// starts a half cycle of its sine, and the old ring sounds on until then.
void strikeBell(Channel& ch);

// How many of the next frames (at most frames) come before the frame where a
// waiting strike takes effect: the first whose phase lies in the other half of
// the cycle than the frame before it (bit 29 of the phase differs; before the
// first frame stands the stored phase). frames when none of them does.
int framesBeforeStrike(const Channel& ch, int frames);

// The waiting strike takes effect: the struck amplitude with a fresh
// countdown, counted from the next frame; the oscillator runs on.
void takeStrike(Channel& ch);

// A strike still waiting when a block ends takes effect after its last frame.
void endBlockStrikes(Channel* channels);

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
// phase, countdown and amplitude exactly as generating them would (a waiting
// strike taken where the generator takes it).
void skipBell(Channel& ch, int frames);

}  // namespace pelorin
