// Raw samples into a file, a pipe or standard output: the raw kind of output
// (output/sink.h), whose writes the WAV output shares after its header.
#pragma once

namespace pelorin {

// Empties the -o file (a file emptied only now that the start cannot fail)
// and announces the format; false when the file would not be emptied.
bool startRaw();

// Writes len bytes: gathered into large writes for a regular file or
// /dev/null (output/gather.h), else at once. False when a write fails.
bool writeRawOutput(const void* data, int len);

// Writes what is gathered; false when that fails.
bool drainRaw();

// For the stop-signal handler: the stop is taken, and the main path puts out
// what is gathered before it ends by the signal. Async-signal-safe.
bool takeRawStop(int sig);

// A write failed: nothing more to do for raw data, which is true as far as it goes.
void failRaw();

// Any other end (a stop taken, a bed that fails, out of memory): what is
// gathered goes out, so the file holds every frame made; a file this run
// created and never wrote to is removed.
void finishRaw();

// Turns gathering on when out_fd takes gathered writes: called by the starts
// of raw and WAV output.
void startRawWrites();

}  // namespace pelorin
