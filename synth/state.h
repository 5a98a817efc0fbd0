// The synthesis state: everything that generating a block reads and moves on.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "synth/brown_noise.h"
#include "synth/noise.h"

namespace pelorin {

// The output's gain at 0 dB: gains are factors of 2^20, fine enough that a
// tenth of a dB is a step of 12 or more even at -60 dB.
constexpr int GAIN_BITS = 20;
constexpr int UNITY_GAIN = 1 << GAIN_BITS;

// The master level of the mixed voices, applied before the saturation: the
// volume's gain, which glides to a new value a frame at a time, and the
// fade-out over the end of a length. Every field is an integer, so that a
// render's workers and the serial loop give the same samples.
struct Level {
  int gain = UNITY_GAIN;       // the volume's gain at the next frame
  int target = UNITY_GAIN;     // the gain a glide under way ends at; gain itself when none is
  int glide_left = 0;          // frames of the glide still to play
  long long fade_frames = 0;   // frames of the fade-out; 0: none
  long long frames_left = -1;  // frames of the length still to generate from the next; -1: no length
};

struct SynthState {
  Channel chan[VOICE_SLOTS];  // one per voice slot, in slot order
  NoiseState noise;           // the pink-noise generator
  std::uint64_t frame;        // frames generated: the white and brown noises are functions of it
  BrownState brown;           // the brown-noise generator, set up when first needed
  Level level;                // the master level
  std::uint64_t clipped;      // samples saturated so far, within the length
  bool pink_behind;           // noise stood still through blocks without a pink voice: not yet at frame
};

// The run's own state: the serial loop, and a parallel render's control pass,
// follow the timeline in it; a render's workers generate from copies of it.
extern SynthState synth_state;

// Zeroes the channels and puts the noise generator back to its initial state.
void resetSynthState();

}  // namespace pelorin
