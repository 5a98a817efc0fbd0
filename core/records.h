// The records and constants that every part of Pelorin shares.
#pragma once

namespace pelorin {

constexpr int VOICE_SLOTS = 8;
constexpr int DAY_MS = 86400000;

// Voice kinds. Every place that acts by kind switches over them without a
// default, so that the compiler names each place a new kind must reach.
enum VoiceKind : int {
  VOICE_OFF = 0,
  VOICE_BINAURAL = 1,
  VOICE_PINK = 2,
  VOICE_BELL = 3,
  VOICE_WHITE = 4,  // white noise, the same in both ears
  VOICE_BROWN = 5,  // brown noise, the same in both ears
  VOICE_ISO = 6,    // isochronic tone: a carrier pulsed on and off at a rate, the same in both ears
  VOICE_MONO = 7,   // monaural beat: both tones of a binaural pair, summed, in both ears
  VOICE_FILE = 8,   // a sound file as a bed, its sides as recorded
};

// Whether value is one of the kinds above; a walk over every kind (the tests'
// renders of every kind) asks this.
constexpr bool isVoiceKind(int value) {
  switch (static_cast<VoiceKind>(value)) {
    case VOICE_OFF:
    case VOICE_BINAURAL:
    case VOICE_PINK:
    case VOICE_BELL:
    case VOICE_WHITE:
    case VOICE_BROWN:
    case VOICE_ISO:
    case VOICE_MONO:
    case VOICE_FILE:
      return true;
  }
  return false;
}

// The noise kinds: one value in both ears, set by the amplitude alone.
constexpr bool isNoise(VoiceKind kind) {
  switch (kind) {
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      return true;
    case VOICE_OFF:
    case VOICE_BINAURAL:
    case VOICE_BELL:
    case VOICE_ISO:
    case VOICE_MONO:
    case VOICE_FILE:
      return false;
  }
  return false;
}

// The kinds whose level follows the timeline, gliding between its values;
// a bell is struck at its level and rings out, an off slot has none.
constexpr bool hasLevel(VoiceKind kind) {
  switch (kind) {
    case VOICE_BINAURAL:
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
    case VOICE_ISO:
    case VOICE_MONO:
    case VOICE_FILE:
      return true;
    case VOICE_OFF:
    case VOICE_BELL:
      return false;
  }
  return false;
}

// Fade codes of a tone-set period's ends; the lower of the two that meet decides.
constexpr int FADE_SILENCE = 0;
constexpr int FADE_MATCH = 1;
constexpr int FADE_BLEND = 2;

// Marks kept in a transition slot's fade_in while the timeline is built.
constexpr int TRANS_PLACED = -1;
constexpr int TRANS_PENDING = -2;
constexpr int TRANS_SLIDE = -3;

// Amplitudes are kept as percent x AMP_SCALE, so 100 % is 4096.
constexpr double AMP_SCALE = 40.96;

// One voice slot.
struct Voice {
  VoiceKind kind;
  double amp;
  double carrier;
  double beat;  // a binaural or monaural beat, an isochronic tone's pulse rate
  int bed = 0;  // a sound file's number in bed_files (core/bed_files.h); not used by the other kinds
};

// One body line of a block definition; lines are kept in file order.
struct BlockDef {
  BlockDef* next;
  char* line;
};

// A tone-set (block null) or a block definition; the list runs newest first.
struct NameDef {
  NameDef* next;
  char* name;
  BlockDef* block;
  Voice voices[VOICE_SLOTS];
};

// One element of the circular timeline: from time to the next period's time,
// each voice moves from start to end.
struct Period {
  Period* next;
  Period* prev;
  int time;
  Voice start[VOICE_SLOTS];
  Voice end[VOICE_SLOTS];
  int fade_in;
  int fade_out;
};

// Synthesis state of one voice slot. A binaural tone's or a monaural beat's
// two oscillators are a and b; an isochronic tone's carrier is a, and b its
// pulse, whose phase runs at the pulse rate. For a bell, step_b is the decay
// countdown and phase_b the ringing amplitude; a bell struck while it rings
// keeps its strike waiting (strike_due, at strike_amp) for the next zero of
// its sine. A bed's amp is on a 16 times finer scale (synth/block.h).
struct Channel {
  Voice voice;
  VoiceKind kind;  // what the generator plays: the voice's kind, or a bell ringing out
  int amp;
  int amp_end;  // a bed's amp at the end of the block: its level moves there frame by frame
  int step_a;
  int phase_a;
  int step_b;
  int phase_b;
  int strike_due;  // 1 while a strike waits for the next half cycle of the oscillator
  int strike_amp;  // the amplitude it was struck at
};

// One stage of the pink-noise generator, gliding by delta toward its target.
struct NoiseStage {
  int value;
  int delta;
};

}  // namespace pelorin
