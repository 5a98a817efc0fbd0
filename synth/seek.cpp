#include "synth/seek.h"

#include <cstdint>
#include <span>

#include "synth/bell.h"
#include "synth/sine_table.h"

namespace pelorin {

namespace {

// The phase after the given number of steps, wrapping like the generator's.
int phaseAfter(int phase, int step, int steps) {
  return maskedPhase(static_cast<std::uint32_t>(phase) +
                     static_cast<std::uint32_t>(steps) * static_cast<std::uint32_t>(step));
}

}  // namespace

void advanceChannels(Channel* channels, int frames) {
  for (Channel& ch : std::span(channels, VOICE_SLOTS)) {
    switch (ch.kind) {
      case VOICE_BINAURAL:
      case VOICE_ISO:
      case VOICE_MONO:
        ch.phase_a = phaseAfter(ch.phase_a, ch.step_a, frames);
        ch.phase_b = phaseAfter(ch.phase_b, ch.step_b, frames);
        break;
      case VOICE_BELL:
        skipBell(ch, frames);
        break;
      case VOICE_OFF:
      case VOICE_PINK:
      case VOICE_WHITE:
      case VOICE_BROWN:
      case VOICE_FILE:
        break;  // the noises are sought from the frame number, not the channel, and a bed by its frames
    }
  }
  endBlockStrikes(channels);
}

}  // namespace pelorin
