/*
 * Steps the noise with plain arithmetic, one frame a call. A frame draws its white level first and
 * then one level for each stage that is due, so the order of draws decides the values.
 */
#include "tests/support/reference_noise.h"

namespace pelorin {

int nextReferenceLevel(ReferenceNoise& ref) {
  ref.seed = ref.seed * 75 % 131074;
  return (ref.seed - 65535) * 3276;
}

int nextReferenceNoise(ReferenceNoise& ref) {
  std::uint32_t n = ref.frame++;
  long long sum = nextReferenceLevel(ref);
  for (int k = 0; k < NOISE_STAGES; ++k) {
    NoiseStage& s = ref.stage[k];
    std::uint32_t low = (2u << k) - 1;
    // Stage 0 is due on frames 1, 3, 5 and stage 1 on 3, 7, 11.
    if ((n & low) == low) {
      long long target = nextReferenceLevel(ref);
      s.delta = static_cast<int>((target - s.value) / (2LL << k));
    }
    s.value += s.delta;
    sum += s.value;
  }
  ref.sum = sum;
  return static_cast<int>(sum >> 12);  // an arithmetic shift: rounds toward minus infinity
}

int seedAfter(int draws) {
  int seed = 2;
  for (int i = 0; i < draws; ++i) seed = seed * 75 % 131074;
  return seed;
}

}  // namespace pelorin
