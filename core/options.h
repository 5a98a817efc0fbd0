// The command line: the option variables, the usage text and the checks that
// the option scan makes.
#pragma once

namespace pelorin {

extern int opt_D, opt_E, opt_i, opt_O, opt_Q, opt_S, opt_W;  // 1 when the option was given
extern int opt_L;          // the -L length in ms; -1 when not given
extern const char* opt_o;  // the -o file name, or null
extern int fast_mult;      // speed of the generated time against the audio; 0 until set

// Writes the usage text through error. Never returns.
[[noreturn]] void usage();

// Scans the options of argv into the option variables; returns the index of
// the first word after them. Calls usage on a malformed command line.
int scanOptions(int argc, char** argv);

// Refuses a -q speed whose advance of one block would reach a whole day at
// the final rate; calls usage.
void checkSpeed();

// The two checks that WAV output needs; each ends the run with its message.
void checkWav();

// Writes "immediate:" and " word" for each of the words into the line buffer;
// ends the run with "Tone-specs too long" when the line would not fit.
void assembleImmediate(int count, char** words);

// Puts the option variables back to their initial values.
void resetOptions();

}  // namespace pelorin
