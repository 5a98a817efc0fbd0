// Moving the synthesis state on without generating samples, so that a block
// can be generated from the state it starts in without the blocks before it.
#pragma once

#include "core/records.h"

namespace pelorin {

// Leaves the eight channels as generating the given number of frames from them
// would: each oscillator's phase moved on by frames times its step, and each
// ringing bell's countdown and decay replayed, its phase moving only while it
// sounds.
void advanceChannels(Channel* channels, int frames);

}  // namespace pelorin
