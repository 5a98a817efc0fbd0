// The pink-noise generator: a white level plus nine octave-spaced stages, each
// gliding to a fresh random target every 2^(k+1) frames.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace pelorin {

constexpr int NOISE_STAGES = 9;

// The generator's whole state; the run's own is synth_state.noise
// (synth/state.h), and a thread may run a copy of its own.
struct NoiseState {
  NoiseStage stage[NOISE_STAGES];
  std::uint32_t frame;  // frames generated, modulo 2^32
  int draws;            // random levels drawn, modulo the sequence's cycle of 65536
};

// Fills out with the noise values of the next frames from state, -524137 to
// +524167 (the sine table's scale), and moves state on past them.
void fillNoise(NoiseState& state, int* out, int frames);

// The state after the given number of frames from the initial state, computed
// directly: what that many frames of fillNoise would leave.
NoiseState noiseAt(std::uint64_t frames);

}  // namespace pelorin
