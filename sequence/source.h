// Where a sequence comes from: a file, standard input, or the command line.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace pelorin {

// Which file the sequence was read from, so that the output can be refused
// when it names the same one. Recorded by readSeq for a regular file only: a
// pipe or a terminal read to its end loses nothing when written to.
struct SeqFile {
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
extern SeqFile seq_file;

// The folder of the sequence file, from which the relative paths of its
// sound files are taken: "" for the current folder (standard input, the
// command line, or a file named without a folder).
extern std::string seq_folder;

// Reads the sequence file at name ("-" for standard input), records it in
// seq_file, and builds the final timeline. Ends the run on any fault, and
// after the -D listing; a standard input that was closed at start-up gives
// "Read error on sequence file".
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
