// The pink-noise generator's process-wide state stepped on, as the block
// generator steps it, for tests that follow the generator frame by frame.
#pragma once

namespace pelorin {

// Fills out with the noise values of the next frames of the process-wide
// generator (synth_state.noise) and moves it on past them.
void fillNoise(int* out, int frames);

}  // namespace pelorin
