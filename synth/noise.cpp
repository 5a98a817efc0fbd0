#include "synth/noise.h"

#include <cstring>

namespace pelorin {

NoiseStage ntbl[NOISE_STAGES];
std::uint32_t nt_off = 0;

namespace {
int seed = 2;  // always even, 2 to 131072

// Steps the multiplicative generator and returns the level of the new seed.
inline int nextLevel() {
  seed = seed * 75 % 131074;
  return (seed - 65535) * 3276;
}
}  // namespace

int noiseValue() {
  std::uint32_t n = nt_off++;
  int sum = nextLevel();
  for (int k = 0; k < NOISE_STAGES; ++k) {
    NoiseStage& stage = ntbl[k];
    std::uint32_t bits = (2u << k) - 1;
    if ((n & bits) == bits) {
      int target = nextLevel();
      stage.delta = (target - stage.value) / (2 << k);
    }
    stage.value += stage.delta;
    sum += stage.value;  // each stage stays within the levels' range, so the sum fits 32 bits
  }
  return sum >> 12;
}

int noiseSeed() { return seed; }

void resetNoise() {
  std::memset(ntbl, 0, sizeof ntbl);
  nt_off = 0;
  seed = 2;
}

}  // namespace pelorin
