#include "tests/support/noise_steps.h"

#include "synth/noise.h"

namespace pelorin {

void fillNoise(int* out, int frames) {
  NoiseState state = currentNoise();
  fillNoise(state, out, frames);
  setNoise(state);
}

}  // namespace pelorin
