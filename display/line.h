// A display line built without a bound and then cut to fit a line buffer.
#pragma once

#include "core/format.h"

namespace pelorin {

// Room for the longest line a display can form: eight voice texts, the time,
// and the padding to a previous line's width.
constexpr int DISPLAY_LINE_MAX = 4 + TIME_TEXT_MAX + VOICE_SLOTS * VOICE_TEXT_MAX + 4096;

struct DisplayLine {
  char text[DISPLAY_LINE_MAX];
  int len;
};

// Counts the characters that a formatting call wrote at the line's end into
// its length; the text is already in place.
inline void addLength(DisplayLine& line, int written) { line.len += written; }

// Appends count blanks.
void padLine(DisplayLine& line, int count);

// Copies the line, cut to its first 4095 characters, into a 4096-char buffer;
// returns the length kept.
int cutLine(const DisplayLine& line, char* to);

}  // namespace pelorin
