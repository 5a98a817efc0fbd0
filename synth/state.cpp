#include "synth/state.h"

#include "core/cache_line.h"

namespace pelorin {

// A parallel render's control pass writes the channels with every block,
// while the workers read the sine table and their vector path with every
// one: the channels start a cache line, and share none with those.
alignas(CACHE_LINE) SynthState synth_state;

void resetSynthState() {
  for (Channel& ch : synth_state.chan) ch = Channel{};
  synth_state.noise = NoiseState{};
  synth_state.frame = 0;
  synth_state.brown = BrownState{};
  synth_state.level = Level{};
  synth_state.clipped = 0;
  synth_state.pink_behind = false;
}

}  // namespace pelorin
