// The modes of a terminal on standard input while a live run reads keys from
// it: no echo and no waiting for a line, the signal keys (Ctrl-C, Ctrl-Z) as
// they were. The modes found are put back on every way out and before the
// process pauses, and taken again once it goes on in the foreground.
#pragma once

namespace pelorin {

// Saves the modes of standard input and turns off its echo and line
// editing, now when this process is in the foreground, else once it is
// (keyModesAgain); false, changing nothing, when it is no terminal.
bool keyModesOn();

// Puts the saved modes back, when they are off. Async-signal-safe.
void keyModesOff();

// After a pause: the key modes again, when they were on before it and the
// process is in the foreground now. Async-signal-safe.
void keyModesAgain();

// Whether the key modes are on now, and whether the process is in the
// foreground of the terminal on standard input.
bool keyModesActive();
bool inForeground();

// The process finds itself in the background (stopped from outside, then
// continued there): the terminal is the shell's now, and the key modes are
// taken again once it is in the foreground.
void keyModesLeft();

// Forgets the saved modes (for the state reset), putting them back first.
void resetKeyModes();

}  // namespace pelorin
