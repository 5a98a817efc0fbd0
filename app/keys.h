// The keys of a live run on the sound device, read from a terminal on
// standard input: space or p pauses and resumes, q ends the run as its end
// would, 9 or - lowers and 0, + or = raises the volume by 1 dB, m mutes and
// unmutes. Nothing typed is echoed; the terminal's modes are put back on
// every way out (core/key_modes.h).
#pragma once

namespace pelorin {

// Whether the sequence was read from standard input ("-"): then no key is
// read from it. Set by the entry point before the loop.
extern bool sequence_on_stdin;

// Starts reading keys when the run plays on the device, is not quiet, and
// standard input is a terminal that the sequence was not read from.
void startKeys();

// Acts on the keys typed since the last look; a run without keys does
// nothing. The loop calls it before each block, and it looks at most every
// 200 ms: the device, while it waits, takes them as they come (takeKeys).
void readKeys();

// Acts on the keys typed, at once.
void takeKeys();

// Whether keys are read in this run.
bool readingKeys();

// Stops reading keys and puts the terminal's modes back.
void stopKeys();

}  // namespace pelorin
