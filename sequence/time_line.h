// Time lines: a time word, an optional fade marker, a tone-set or block name,
// and an optional "->".
#pragma once

namespace pelorin {

extern int fast_tim0;  // time of the first time line read; -1 while none
extern int fast_tim1;  // time of the latest time line read; -1 while none

// Parses the current line as a time line: appends a tone-set period and its
// transition slot to the ring, or expands a block into one time line per body
// line. Every fault ends the run with its message.
void readTimeLine();

// Reports a malformed time word. Never returns.
[[noreturn]] void badTime(const char* word);

// Puts the time-line state back to its initial values and frees the ring.
void resetTimeLines();

}  // namespace pelorin
