// The eight channels that follow the timeline at the current time of day.
#pragma once

#include "core/records.h"
#include "synth/state.h"

namespace pelorin {

// The run's channels: synth_state.chan, by the name the code has always used.
inline Channel (&chan)[VOICE_SLOTS] = synth_state.chan;

// A double truncated toward zero and clamped to the int range; NaN gives 0.
int toInt(double value);

// The 16.16 phase increment per frame for a frequency at the output rate.
int phaseStep(double frequency);

// The same at a given rate.
int phaseStepAt(double frequency, int rate);

// A slot takes the kind of its voice: a new tone or bell kind starts its
// oscillators at phase 0, and other fields carry over. A bell whose slot
// turns off while it rings is heard to its end: only the kind it shows turns
// off at once, and it sounds as a bell until it is silent.
void setKind(Channel& ch, VoiceKind kind);

// Moves per on by one period when now has left it; true when it did. Called
// until it returns false, it brings per to the period in force at now: the
// level above shows each period entered as it goes.
bool enterNextPeriod();

// Sets every channel's parameters for the next block at now. Bells are struck
// when entered (per moved on for this block), and in the run's opening call
// (flag 0) when now is the very first millisecond of a period.
void setChannels(int flag, bool entered);

// Sets the level each bed moves to through the block: its amp in the next
// block, which starts at next_now, or 0 when the slot plays no longer the
// same bed there. setChannels leaves every bed's level still.
void aimBeds(int next_now);

// Moves per to the period in force at now, showing nothing, and sets the
// channels for the next block: enterNextPeriod until it is done, then
// setChannels. The opening call (flag 0) counts no period as entered, so a
// run that starts inside a bell's period does not strike it.
void corrVal(int flag);

}  // namespace pelorin
