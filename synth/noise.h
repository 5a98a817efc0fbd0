// The pink-noise generator: a white level plus nine octave-spaced stages, each
// gliding to a fresh random target every 2^(k+1) frames.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace pelorin {

constexpr int NOISE_STAGES = 9;

extern NoiseStage ntbl[NOISE_STAGES];
extern std::uint32_t nt_off;  // frames generated so far, modulo 2^32

// The generator's whole state, so that a thread can run a copy of its own.
struct NoiseState {
  NoiseStage stage[NOISE_STAGES];
  std::uint32_t frame;  // frames generated, modulo 2^32, as nt_off
  int draws;            // random levels drawn, modulo the sequence's cycle of 65536
};

// Fills out with the noise values of the next frames from state, -524137 to
// +524167 (the sine table's scale), and moves state on past them.
void fillNoise(NoiseState& state, int* out, int frames);

// The process-wide state, and setting it.
NoiseState currentNoise();
void setNoise(const NoiseState& state);

// The state after the given number of frames from the initial state, computed
// directly: what that many frames of fillNoise would leave.
NoiseState noiseAt(std::uint64_t frames);

// Puts the generator back to its initial state.
void resetNoise();

}  // namespace pelorin
