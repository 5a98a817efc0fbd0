// The command line: the option scan that fills the settings, the usage text
// and the checks the scan makes.
#pragma once

#include <string>

namespace pelorin {

// Writes the usage text through error. Never returns.
[[noreturn]] void usage();

// The same for a fault of the command line: on a terminal the usage text is
// followed, after a blank line, by fault, which names the word and what is
// wrong with it. A pipe or a file receives the usage text alone.
[[noreturn]] void usage(const std::string& fault);

// Scans the options of argv into the settings; returns the index of
// the first word after them. Calls usage on a malformed command line; --help
// and -h (the usage text) and --version end the run there with status 0.
int scanOptions(int argc, char** argv);

// Refuses a -q speed whose advance of one block would reach a whole day at
// the final rate; calls usage.
void checkSpeed();

// Refuses the words after the options unless they are one sequence file or,
// with -i, the tone-specs; calls usage.
void checkWords(int count, char** words);

// The two checks that WAV output needs; each ends the run with its message.
// A -o name ending in .wav turns -W on.
void checkWav();

// The checks of the output's format, made before anything is opened: a name
// of an audio format Pelorin does not write refused, -k only for a format with
// a bit rate; for an encoded -o file (.flac, .ogg, .oga, .opus, .mp3) a build
// that can encode, no -W, 16-bit samples for a lossy format, -k in Opus's
// range, and a length. Each ends the run with its message.
void checkEncoded();

// Ends the run with a message when -F is given without -L or -E (or with a
// length of 00:00, which sets none): it fades out the end of a length.
void checkFade();

// Writes "immediate:" and " word" for each of the words into the line buffer;
// ends the run with "Tone-specs too long" when the line would not fit.
void assembleImmediate(int count, char** words);

// Puts the settings back to their initial values.
void resetOptions();

}  // namespace pelorin
