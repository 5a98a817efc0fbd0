// The status line: the generated time and the voices now sounding, rewritten
// in place on standard error.
#pragma once

namespace pelorin {

// Width of the status text now on the screen (without its padding); 0 when none.
extern int tty_erase;

// Prints the status line, padded to blank out a longer previous one, ending in
// a carriage return. Prints nothing in quiet mode.
void status();

// Blanks the status line on the screen, if one is there.
void eraseStatus();

// Forgets the status text on the screen, as at start-up.
void resetStatus();

}  // namespace pelorin
