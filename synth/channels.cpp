#include "synth/channels.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/timeofday.h"
#include "display/period.h"
#include "display/status.h"
#include "output/sink.h"
#include "timeline/ring.h"

namespace pelorin {

Channel chan[VOICE_SLOTS];

namespace {

bool holdsNow(int t0, int t1) {
  if (t1 > t0) return t0 <= now && now < t1;
  return !(t1 <= now && now < t0);
}

// Moves per forward until it holds now; true when it moved at all.
bool findPeriod(int flag) {
  bool moved = false;
  while (!holdsNow(per->time, per->next->time)) {
    per = per->next;
    moved = true;
    if (flag) {
      eraseStatus();
      dispCurrPer(stderr);
      status();
    }
  }
  return moved;
}

// How far now is through the current period, 0 at its start.
double periodFraction() {
  return static_cast<double>(t_per0(per->time, now)) / t_per24(per->time, per->next->time);
}

void setKind(Channel& ch, int kind) {
  if (ch.voice.kind == kind) return;
  ch.kind = ch.voice.kind = kind;
  if (kind == VOICE_BINAURAL || kind == VOICE_BELL) ch.phase_a = ch.phase_b = 0;
}

void updateChannel(Channel& ch, const Voice& s, const Voice& e, double w, double r, bool strike) {
  setKind(ch, s.kind);
  switch (s.kind) {
    case VOICE_BINAURAL:
      ch.voice.amp = w * s.amp + r * e.amp;
      ch.voice.carrier = w * s.carrier + r * e.carrier;
      ch.voice.beat = w * s.beat + r * e.beat;
      ch.amp = toInt(ch.voice.amp);
      ch.step_a = phaseStep(ch.voice.carrier + ch.voice.beat / 2);
      ch.step_b = phaseStep(ch.voice.carrier - ch.voice.beat / 2);
      break;
    case VOICE_PINK:
      ch.voice.amp = w * s.amp + r * e.amp;
      ch.amp = toInt(ch.voice.amp);
      break;
    case VOICE_BELL:
      ch.voice.amp = s.amp;
      ch.amp = toInt(s.amp);
      ch.voice.carrier = s.carrier;
      ch.step_a = phaseStep(s.carrier);
      if (strike) {
        ch.phase_b = ch.amp;
        ch.step_b = out_rate / 20;
      }
      break;
    default:
      break;
  }
}

}  // namespace

int toInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

int phaseStep(double frequency) { return toInt(frequency / out_rate * 16384 * 65536); }

void corrVal(int flag) {
  bool strike = findPeriod(flag);
  double r = periodFraction();
  double w = 1 - r;
  for (int i = 0; i < VOICE_SLOTS; ++i) updateChannel(chan[i], per->start[i], per->end[i], w, r, strike);
}

void resetChannels() { std::memset(chan, 0, sizeof chan); }

}  // namespace pelorin
