#include "synth/state.h"

#include <cstring>

namespace pelorin {

SynthState synth_state;

void resetSynthState() {
  std::memset(synth_state.chan, 0, sizeof synth_state.chan);
  synth_state.noise = NoiseState{};
  synth_state.frame = 0;
  synth_state.brown = BrownState{};
}

}  // namespace pelorin
