// Where the output goes, and the one way every kind of output is driven: a
// table of what each kind does to start, write, drain, take a stop signal
// over, fail and finish, chosen once when the output is opened. The kinds:
// raw data into a file or pipe (output/raw_output.h), WAV
// (output/wav_header.h), an encoded file (output/encoder.h) and the sound
// device (output/device.h). The descriptor, the byte count and the -o file
// are the ground below them all (output/destination.h).
#pragma once

#include "core/required.h"
#include "core/settings.h"       // out_rate and out_mode, the format of what is written
#include "output/destination.h"  // out_fd, byte_count and the block format

namespace pelorin {

// What a kind of output does, in the order of a run. Each entry is filled
// for every kind: the table does not compile with one missing.
struct OutputKind {
  Required<const char*> name;
  // After the budget is known: the header, the encoder's start, emptying an
  // existing file, the announcement. False when the output fails.
  Required<bool (*)()> start;
  // Takes len bytes of whole frames; false when the output fails.
  Required<bool (*)(const void* data, int len)> write;
  // The normal end: everything held back goes out (gathered bytes, the
  // encoder's last frames, the device's queue). False when the output fails.
  Required<bool (*)()> drain;
  // For the stop-signal handler: true when the kind takes the stop over and
  // its main path ends by the signal; false when the handler ends the run at
  // once. Async-signal-safe.
  Required<bool (*)(int sig)> take_stop;
  // A write failed: what is on disk is made as true as it can be, or removed.
  Required<void (*)()> fail;
  // Every other end (a stop taken, a bed that fails, out of memory, any end
  // by a message): the output finished as far as what was written allows.
  Required<void (*)()> finish;
};

// Opens the output (-O, -o, or else the sound device), chooses its kind and
// sizes the block. Ends the run when the file or the device cannot be opened,
// when -O would write onto a terminal, and when no output is named in a build
// that cannot play.
void setup_device();

// The kind chosen by setup_device (raw data until then).
const OutputKind& outputKind();

// Starts the output chosen (its start entry), once the byte budget is known.
void startOutput();

// Writes len bytes to the output. Ends the run through outputFailed when a
// write fails, and by the signal once a stop that the output took is finished.
void writeOut(const void* data, int len);

// Puts out everything still held back and ends the output (its drain entry).
// Call once the last byte of a limited output has been written. A stop that
// came meanwhile ends the run by its signal once the output has ended.
void endOutput();

// The finish of the open output on every way out that is not its normal end
// or a failed write: call it before the run ends by a message. Harmless when
// nothing is open or the output has ended already.
void finishOutput();

// For the stop-signal handler: true when the output takes the stop over,
// false when the handler must stop at once. Async-signal-safe.
bool outputTakesStop(int sig);

// For the SIGTSTP handler: true when the output takes the pause over (the
// sound device fades the sound out, then pauses the process itself), false
// when the handler must pause the process at once. Async-signal-safe.
bool outputTakesPause();

// For the SIGCONT handler: the process goes on after a pause. Async-signal-safe.
void outputContinues();

// The end of every failed write: the kind's fail entry, then "Output error".
[[noreturn]] void outputFailed();

// Closes what setup_device opened and puts the output state and the byte
// budget back to their initial values.
void resetOutput();

}  // namespace pelorin
