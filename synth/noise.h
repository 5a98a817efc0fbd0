// The pink-noise generator: a white level plus nine octave-spaced stages, each
// gliding to a fresh random target every 2^(k+1) frames.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace pelorin {

constexpr int NOISE_STAGES = 9;

extern NoiseStage ntbl[NOISE_STAGES];
extern std::uint32_t nt_off;  // frames generated so far, modulo 2^32

// The next frame's noise value, -524137 to +524167 (the sine table's scale).
int noiseValue();

// Fills out with the noise values of the next frames; the same values, and
// the same state afterwards, as that many calls of noiseValue.
void fillNoise(int* out, int frames);

// The generator's random state, for tests: the latest seed drawn.
int noiseSeed();

// Puts the generator back to its initial state.
void resetNoise();

}  // namespace pelorin
