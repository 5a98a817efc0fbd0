#include "synth/channels.h"

#include <cmath>

#include "core/settings.h"
#include "core/timeofday.h"
#include "synth/bell.h"
#include "synth/block.h"
#include "timeline/ring.h"

namespace pelorin {

namespace {

bool holdsAt(int t0, int t1, int t) {
  if (t1 > t0) return t0 <= t && t < t1;
  return !(t1 <= t && t < t0);
}

bool holdsNow(int t0, int t1) { return holdsAt(t0, t1, now); }

// How far t is through period p, 0 at its start.
double fractionAt(const Period* p, int t) {
  return static_cast<double>(t_per0(p->time, t)) / t_per24(p->time, p->next->time);
}

// A bed's amp at weight r of its period.
int bedAmp(const Voice& s, const Voice& e, double w, double r) { return toInt((w * s.amp + r * e.amp) * BED_GAIN); }

// Whether a voice of this kind starts its oscillators afresh, at phase 0,
// when its slot takes the kind.
bool startsAtPhaseZero(VoiceKind kind) {
  switch (kind) {
    case VOICE_BINAURAL:
    case VOICE_BELL:
    case VOICE_ISO:
    case VOICE_MONO:
      return true;
    case VOICE_OFF:
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
    case VOICE_FILE:
      return false;
  }
  return false;
}

}  // namespace

void setKind(Channel& ch, VoiceKind kind) {
  if (ch.kind == VOICE_BELL && ch.voice.kind == VOICE_OFF && ch.phase_b == 0) ch.kind = VOICE_OFF;  // rung out
  if (ch.voice.kind == kind) return;
  ch.voice.kind = kind;
  if (kind == VOICE_OFF && ringsOut(ch)) return;
  // A bell still ringing out when its slot is a bell again is the same bell:
  // struck, it runs on from its phase like any bell struck while ringing.
  if (kind == VOICE_BELL && ch.kind == VOICE_BELL) return;
  ch.kind = kind;
  if (startsAtPhaseZero(kind)) ch.phase_a = ch.phase_b = 0;
}

namespace {

// A tone's amplitude, carrier and beat (or rate) at weight r of its period.
void interpolateTone(Channel& ch, const Voice& s, const Voice& e, double w, double r) {
  ch.voice.amp = w * s.amp + r * e.amp;
  ch.voice.carrier = w * s.carrier + r * e.carrier;
  ch.voice.beat = w * s.beat + r * e.beat;
  ch.amp = toInt(ch.voice.amp);
}

void updateChannel(Channel& ch, const Voice& s, const Voice& e, double w, double r, bool strike) {
  setKind(ch, s.kind);
  switch (s.kind) {
    case VOICE_BINAURAL:
      interpolateTone(ch, s, e, w, r);
      ch.step_a = phaseStep(ch.voice.carrier + ch.voice.beat / 2);
      ch.step_b = phaseStep(ch.voice.carrier - ch.voice.beat / 2);
      break;
    case VOICE_ISO:
      interpolateTone(ch, s, e, w, r);
      ch.step_a = phaseStep(ch.voice.carrier);
      ch.step_b = phaseStep(std::fabs(ch.voice.beat));  // the pulses come at the rate's size, either sign
      break;
    case VOICE_MONO:
      interpolateTone(ch, s, e, w, r);
      ch.step_a = phaseStep(ch.voice.carrier + ch.voice.beat / 2);
      ch.step_b = phaseStep(ch.voice.carrier - ch.voice.beat / 2);
      break;
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      ch.voice.amp = w * s.amp + r * e.amp;
      ch.amp = toInt(ch.voice.amp);
      break;
    case VOICE_FILE:
      ch.voice.amp = w * s.amp + r * e.amp;
      ch.voice.bed = s.bed;
      ch.amp = ch.amp_end = bedAmp(s, e, w, r);
      break;
    case VOICE_BELL:
      ch.voice.amp = s.amp;
      ch.amp = toInt(s.amp);
      ch.voice.carrier = s.carrier;
      ch.step_a = phaseStep(s.carrier);
      if (strike) strikeBell(ch);
      break;
    case VOICE_OFF:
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

int phaseStep(double frequency) { return phaseStepAt(frequency, out_rate); }

int phaseStepAt(double frequency, int rate) { return toInt(frequency / rate * 16384 * 65536); }

// The run's opening call starting at a period's very first millisecond
// strikes its bells, as entering it would have. A ring of one period is never
// entered, so its bells never sound.
bool opensPeriod(int flag) { return flag == 0 && !ringIsSingle() && now == per->time; }

bool enterNextPeriod() {
  if (holdsNow(per->time, per->next->time)) return false;
  per = per->next;
  return true;
}

void setChannels(int flag, bool entered) {
  bool strike = entered || opensPeriod(flag);
  double r = fractionAt(per, now);
  double w = 1 - r;
  for (int i = 0; i < VOICE_SLOTS; ++i) updateChannel(chan[i], per->start[i], per->end[i], w, r, strike);
}

void aimBeds(int next_now) {
  const Period* at = nullptr;
  for (Channel& ch : chan) {
    if (ch.kind != VOICE_FILE) continue;
    if (!at)
      for (at = per; !holdsAt(at->time, at->next->time, next_now) && at->next != per;) at = at->next;
    const Voice& s = at->start[&ch - chan];
    double r = fractionAt(at, next_now);
    bool same_bed = s.kind == VOICE_FILE && s.bed == ch.voice.bed;
    ch.amp_end = same_bed ? bedAmp(s, at->end[&ch - chan], 1 - r, r) : 0;
  }
}

void corrVal(int flag) {
  bool entered = false;
  while (enterNextPeriod()) entered = true;
  // The opening search walks from wherever the ring was left; only a start on
  // a period's first millisecond strikes its bells, wherever the walk began.
  setChannels(flag, flag != 0 && entered);
}

}  // namespace pelorin
