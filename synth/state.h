// The synthesis state: everything that generating a block reads and moves on.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "synth/brown_noise.h"
#include "synth/noise.h"

namespace pelorin {

struct SynthState {
  Channel chan[VOICE_SLOTS];  // one per voice slot, in slot order
  NoiseState noise;           // the pink-noise generator
  std::uint64_t frame;        // frames generated: the white and brown noises are functions of it
  BrownState brown;           // the brown-noise generator, set up when first needed
};

// The run's own state: the serial loop, and a parallel render's control pass,
// follow the timeline in it; a render's workers generate from copies of it.
extern SynthState synth_state;

// Zeroes the channels and puts the noise generator back to its initial state.
void resetSynthState();

}  // namespace pelorin
