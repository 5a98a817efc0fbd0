/*
 * Puts one channel at a time into a chosen state. Most setters go through setKind and then write
 * the amplitude and phase steps but no phases, so a call repeated before each block can slide a
 * running voice. Only a strike touches phases on that path. setFixedTone and setStruckBell write
 * the kind and the phases directly, so their start does not depend on what the channel did before.
 */
#include "tests/support/channel_setup.h"

#include "synth/block.h"
#include "synth/channels.h"

namespace pelorin {

int stepAt(double frequency, int rate) { return phaseStepAt(frequency, rate); }

int ampOf(double percent) { return toInt(percent * AMP_SCALE); }

void setBinaural(Channel& c, double carrier, double beat, int amp, int rate) {
  setKind(c, VOICE_BINAURAL);
  c.amp = amp;
  // A beat beyond twice the carrier makes one step negative: carrier 90 and beat -250 give the
  // steps of -35 and 215 Hz.
  c.step_a = stepAt(carrier + beat / 2, rate);
  c.step_b = stepAt(carrier - beat / 2, rate);
}

void setIsochronic(Channel& c, double carrier, double rate_hz, int amp, int rate) {
  setKind(c, VOICE_ISO);
  c.amp = amp;
  c.step_a = stepAt(carrier, rate);
  c.step_b = stepAt(rate_hz < 0 ? -rate_hz : rate_hz, rate);
}

void setMonaural(Channel& c, double carrier, double beat, int amp, int rate) {
  setKind(c, VOICE_MONO);
  c.amp = amp;
  c.step_a = stepAt(carrier + beat / 2, rate);
  c.step_b = stepAt(carrier - beat / 2, rate);
}

void setPink(Channel& c, int amp) { setNoise(c, VOICE_PINK, amp); }

void setNoise(Channel& c, VoiceKind kind, int amp) {
  setKind(c, kind);
  c.amp = amp;
}

void setBed(Channel& c, int bed, int amp) {
  setKind(c, VOICE_FILE);
  c.voice.bed = bed;
  c.amp = c.amp_end = amp * BED_GAIN;
}

void setBell(Channel& c, double carrier, int amp, bool strike, int rate) {
  setKind(c, VOICE_BELL);
  c.amp = amp;
  c.step_a = stepAt(carrier, rate);
  // Comes last because setStrike takes the ring's amplitude from c.amp.
  if (strike) setStrike(c, rate);
}

void setStrike(Channel& c, int rate) {
  // Tested before phase_b, the ring's amplitude, is overwritten: a bell that still rings keeps its
  // oscillator's phase.
  if (c.phase_b == 0) c.phase_a = 0;
  c.phase_b = c.amp;
  c.step_b = rate / 20;
}

void setOff(Channel& c, VoiceKind kind) { setKind(c, kind); }

void setVoiceOf(Channel& c, VoiceKind kind, int n, int rate) {
  int amp = 200 + 37 * n;
  switch (kind) {
    case VOICE_OFF:
      setOff(c);
      return;
    case VOICE_BINAURAL:
      setBinaural(c, 120 + 13 * n, n % 2 ? -4.5 - n : 3.5 + n, amp, rate);
      return;
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      setNoise(c, kind, amp);
      return;
    case VOICE_ISO:
      setIsochronic(c, 120 + 13 * n, n % 2 ? -1.5 - n : 0.5 + n, amp, rate);
      return;
    case VOICE_MONO:
      setMonaural(c, 120 + 13 * n, n % 2 ? -4.5 - n : 3.5 + n, amp, rate);
      return;
    case VOICE_FILE:
      setBed(c, 0, amp);
      return;
    case VOICE_BELL:
      setBell(c, 300 + 71 * n, amp, true, rate);
      if (n % 2) {
        // With n = 1 the bell rings at 237 while a strike at 337 waits.
        c.strike_due = 1;
        c.strike_amp = amp + 100;
      }
      return;
  }
}

void setFixedTone(Channel& c, int amp, int entry_a, int entry_b) {
  c.kind = c.voice.kind = VOICE_BINAURAL;
  c.amp = amp;
  c.phase_a = c.phase_b = 0;
  // The table index is the phase above its low 16 bits, so entry_a = 3 reads entries 3, 6, 9 and
  // so on.
  c.step_a = entry_a << 16;
  c.step_b = entry_b << 16;
}

void setStruckBell(Channel& c, int amp, int step_a, int rate) {
  c.kind = c.voice.kind = VOICE_BELL;
  c.amp = c.phase_b = amp;
  c.step_a = step_a;
  c.phase_a = 0;
  c.step_b = rate / 20;
}

}  // namespace pelorin
