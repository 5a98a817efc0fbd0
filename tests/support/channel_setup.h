// Channels set up by hand for the block generator's tests and benchmarks,
// without a timeline: each call leaves a channel as the channel tracker would
// for one voice, or in a state a test needs exactly.
#pragma once

#include "core/records.h"
#include "synth/channels.h"  // setKind, the tracker's own kind-change rule

namespace pelorin {

// The 16.16 phase step of a frequency at the given rate, as the tracker
// computes it at the output rate.
int stepAt(double frequency, int rate);

// The amplitude of a percentage as the tracker keeps it: 4096 is 100 %.
int ampOf(double percent);

// A binaural voice at amplitude amp, its tones carrier ± beat / 2.
void setBinaural(Channel& c, double carrier, double beat, int amp, int rate);

// An isochronic tone at amplitude amp: its carrier, and its pulse at the
// size of rate_hz.
void setIsochronic(Channel& c, double carrier, double rate_hz, int amp, int rate);

// A monaural beat at amplitude amp, its tones carrier ± beat / 2.
void setMonaural(Channel& c, double carrier, double beat, int amp, int rate);

// A pink-noise voice at amplitude amp.
void setPink(Channel& c, int amp);

// A noise voice of the given kind (pink, white or brown) at amplitude amp.
void setNoise(Channel& c, VoiceKind kind, int amp);

// A bed of sound file number bed at amplitude amp (4096 is 100 %), kept on
// the bed's finer scale (BED_GAIN).
void setBed(Channel& c, int bed, int amp);

// A bell voice at amplitude amp; with strike, it is struck (setStrike).
void setBell(Channel& c, double carrier, int amp, bool strike, int rate);

// Strikes a bell at its amplitude: it starts over, from phase 0 when it had
// died away, and decays every twentieth of a second at the rate.
void setStrike(Channel& c, int rate);

// The slot turns off, or to another kind that sounds like off.
void setOff(Channel& c, VoiceKind kind = VOICE_OFF);

// A voice of the given kind whose values vary with n (0, 1, 2, ...), as the
// tracker leaves it at the given rate: a bell struck, and for odd n struck
// again while it rings, its strike waiting for the next zero of its sine.
void setVoiceOf(Channel& c, VoiceKind kind, int n, int rate);

// A binaural channel from phase 0 that reads the sine table at the fixed
// entries entry_a and entry_b, one step each frame.
void setFixedTone(Channel& c, int amp, int entry_a, int entry_b);

// A bell struck at amp with the given phase step, from phase 0 whatever it
// did before.
void setStruckBell(Channel& c, int amp, int step_a, int rate);

}  // namespace pelorin
