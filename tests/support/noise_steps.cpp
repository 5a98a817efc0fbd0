/*
 * Hands the shared synth_state.noise to the three-argument fillNoise overload.
 */
#include "tests/support/noise_steps.h"

#include "synth/state.h"

namespace pelorin {

void fillNoise(int* out, int frames) { fillNoise(synth_state.noise, out, frames); }

}  // namespace pelorin
