// Where a sequence comes from: a file, standard input, or the command line.
#pragma once

#include <cstdio>

namespace pelorin {

// Reads the sequence file at name ("-" for standard input) and builds the
// final timeline. Ends the run on any fault, and after the -D listing.
void readSeq(const char* name);

// Reads the whole sequence from an open stream, then builds the timeline; the
// stream becomes the reader's and is closed by the state reset.
void readSeqFrom(std::FILE* stream);

// Reads the tone-set that the command line assembled in the line buffer and
// plays it from 00:00 around the clock; then builds the timeline.
void readSeqImm();

// True when the line text starts a name definition: a letter, then letters,
// digits, "_" and "-", then ":" and white space.
bool isNameDefLine(const char* text);

}  // namespace pelorin
