// The lowest layer of the sequence reader: significant lines and their words.
#pragma once

#include <cstdio>

#include "core/line_buffers.h"

namespace pelorin {

extern std::FILE* in;   // the sequence source; null when the tone-set comes from the command line
extern int in_lin;      // physical lines read so far: the number of the current line
extern char* lin;       // the read cursor in buf
extern char* lin_copy;  // the text that messages quote; always buf_copy
// The name of the sequence source as the user gave it ("-" for standard
// input), for the reason a terminal is shown; null when there is none.
extern const char* in_name;

// White space, letters and alphanumerics of the POSIX locale, for any byte.
inline bool isSeqSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isSeqLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isSeqAlnum(char c) { return isSeqLetter(c) || (c >= '0' && c <= '9'); }

// Reads the next line that holds more than white space and comment; a UTF-8
// byte-order mark that begins the input is skipped. Returns 1
// with its text at lin and in buf_copy, 0 at the end of the input (or when no
// stream is open); ends the run with "Read error on sequence file" on a failed
// read (on a terminal with the reason under it).
int readLine();

// The next white-space separated word of the current line, NUL-terminated in
// place, or null when none is left. Consumes exactly one separator after it.
char* getWord();

// Reports the current line as malformed. Never returns.
[[noreturn]] void badSeq();

// Loads text as the current line, as the line reader would leave it, without
// trimming: for the command-line tone-set and generated block lines.
void loadLine(const char* text);

// Closes the stream and puts the reader state back to its initial values.
void resetLineReader();

}  // namespace pelorin
