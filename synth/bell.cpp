#include "synth/bell.h"

#include <algorithm>
#include <cstdint>

#include "core/settings.h"
#include "synth/sine_table.h"

namespace pelorin {

void strikeBell(Channel& ch) {
  if (ch.phase_b != 0) {
    ch.strike_due = 1;
    ch.strike_amp = ch.amp;
    return;
  }
  ch.phase_a = 0;
  ch.phase_b = ch.amp;
  ch.step_b = out_rate / 20;
}

int framesBeforeStrike(const Channel& ch, int frames) {
  constexpr std::uint32_t HALF_CYCLE_BIT = 1u << 29;
  std::uint32_t phase = static_cast<std::uint32_t>(ch.phase_a), step = static_cast<std::uint32_t>(ch.step_a);
  for (int f = 0; f < frames; ++f) {
    std::uint32_t next = phase + step;
    if ((next ^ phase) & HALF_CYCLE_BIT) return f;
    phase = next;
  }
  return frames;
}

void takeStrike(Channel& ch) {
  ch.phase_b = ch.strike_amp;
  ch.step_b = out_rate / 20;
  ch.strike_due = 0;
}

void endBlockStrikes(Channel* channels) {
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (channels[i].strike_due) takeStrike(channels[i]);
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

namespace {
// The ring over frames frames without its samples; with run_on, the oscillator
// goes on turning when the ring has fallen silent, as it does while a strike
// waits.
void skipRing(Channel& ch, int frames, bool run_on) {
  std::uint32_t phase = static_cast<std::uint32_t>(ch.phase_a), step = static_cast<std::uint32_t>(ch.step_a);
  while (frames > 0 && ch.phase_b != 0) {
    int run = bellHold(ch, frames);
    phase += step * static_cast<std::uint32_t>(run);
    frames -= run;
    bellCountdown(ch, run);
  }
  if (run_on) phase += step * static_cast<std::uint32_t>(frames);
  ch.phase_a = maskedPhase(phase);
}
}  // namespace

void skipBell(Channel& ch, int frames) {
  if (ch.strike_due) {
    int before = framesBeforeStrike(ch, frames);
    skipRing(ch, before, true);
    frames -= before;
    if (frames == 0) return;
    takeStrike(ch);
  }
  skipRing(ch, frames, false);
}

}  // namespace pelorin
