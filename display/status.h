// The status line: the generated time and the voices now sounding, rewritten
// in place on standard error.
#pragma once

#include <csignal>

#include "display/line.h"

namespace pelorin {

// Width of the status text now on the screen (without its padding); 0 when none.
extern int tty_erase;

// 1 while a status line stands on a terminal, for a signal handler to read.
extern volatile std::sig_atomic_t tty_status_shown;

// Prints the status line, padded to blank out a longer previous one, ending in
// a carriage return. Prints nothing in quiet mode.
void status();

// Forms the status text of now and the channels in line: two blanks, the
// time, the voices now sounding; not yet cut.
void formStatus(DisplayLine& line);

// Prints a status text formed earlier, as status does. On a terminal, the
// marks follow the voices (the volume when not 0 dB, muted, and clipping when
// samples saturated since the line before), then the progress of the render
// (the budget's bytes written so far), and the line is cut to the terminal's width. Prints nothing in
// quiet mode.
void printStatus(const char* text, int len);

// Blanks the status line on the screen, if one is there.
void eraseStatus();

// Keeps the status text of a render's last block, formed ahead of time by a
// parallel render, for endStatusLine to show.
void keepFinalStatus(const char* text, int len);

// Ends a status line that stands on a terminal with a newline, so that what
// comes after it (the shell's prompt) starts on a line of its own. A render
// that reached its end first shows where it ended: the time and voices of its
// last block (kept by keepFinalStatus, or else those of now), at 100 %.
void endStatusLine();

// On a terminal, after the run: how many samples saturated, when the first
// did, and what to do about it; nothing when none did, or with -Q.
void reportClipping();

// The same, for a signal handler: async-signal-safe. Written to the user's
// standard error wherever descriptor 2 stands meanwhile (core/standard_fds.h).
void reportClippingOnSignal();

// The same, for a signal handler: async-signal-safe, and to the user's
// standard error as reportClippingOnSignal.
void endStatusLineOnSignal();

// Forgets the status text on the screen, as at start-up.
void resetStatus();

}  // namespace pelorin
