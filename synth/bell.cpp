#include "synth/bell.h"

#include <algorithm>
#include <cstdint>

#include "core/settings.h"
#include "synth/sine_table.h"

namespace pelorin {

void strikeBell(Channel& ch) {
  if (ch.phase_b == 0) ch.phase_a = 0;
  ch.phase_b = ch.amp;
  ch.step_b = out_rate / 20;
}

bool ringsOut(const Channel& ch) { return ch.kind == VOICE_BELL && ch.phase_b > 0; }

// A countdown already below zero (left by another kind) decays after one frame.
int bellHold(const Channel& ch, int limit) {
  std::int64_t hold = ch.step_b < 0 ? 1 : std::int64_t{ch.step_b} + 1;
  return static_cast<int>(std::min<std::int64_t>(hold, limit));
}

void bellCountdown(Channel& ch, int frames) {
  ch.step_b = ch.step_b < 0 ? -1 : ch.step_b - frames;
  if (ch.step_b < 0) {
    ch.step_b = out_rate / 20;
    ch.phase_b = ch.phase_b - ch.phase_b / 12 - 1;
  }
}

void skipBell(Channel& ch, int frames) {
  std::uint32_t phase = static_cast<std::uint32_t>(ch.phase_a), step = static_cast<std::uint32_t>(ch.step_a);
  while (frames > 0 && ch.phase_b != 0) {
    int run = bellHold(ch, frames);
    phase += step * static_cast<std::uint32_t>(run);
    frames -= run;
    bellCountdown(ch, run);
  }
  ch.phase_a = maskedPhase(phase);
}

}  // namespace pelorin
