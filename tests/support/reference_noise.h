// The pink-noise generator written out frame by frame, the plain way, with a
// state of its own: the reference that the generator's fast paths are held to.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "synth/noise.h"

namespace pelorin {

struct ReferenceNoise {
  int seed = 2;  // the latest seed drawn
  NoiseStage stage[NOISE_STAGES] = {};
  std::uint32_t frame = 0;  // frames generated, modulo 2^32
  long long sum = 0;        // the last frame's sum before its shift
};

// Draws the next seed, seed * 75 mod 131074, and returns its level.
int nextReferenceLevel(ReferenceNoise& ref);

// The next frame's noise value: the white level plus the nine stages, stage k
// taking a new target on every frame whose low k + 1 bits are all set and
// gliding there in 2^(k+1) steps that truncate toward zero.
int nextReferenceNoise(ReferenceNoise& ref);

// The seed after the given number of draws from the start (2 after none): the
// latest seed of a generator whose state has that many draws.
int seedAfter(int draws);

}  // namespace pelorin
