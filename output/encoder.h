// The encoder sink: an -o file named .flac, .ogg or .oga, .opus or .mp3 is
// written in that format instead of raw samples. The bytes the synthesis
// writes (raw frames, as they would go to a raw file) are encoded here; the
// encoding library stays behind output/encoder_sndfile.cpp, and a build
// without it (output/encoder_nosndfile.cpp) refuses these names.
#pragma once

#include <string>

#include "output/formats.h"

namespace pelorin {

// The title tag of an encoded output: the sequence file's name, or
// "pelorin -i". Set by the application before the output is opened.
inline std::string out_title;

// Whether this build can encode at all (it was built with libsndfile and libsoxr).
bool encoderBuilt();

// Starts encoding the run's output into out_fd at out_rate and out_mode's
// bits, with the title tag and the software tag "pelorin <version>". The
// file is left as it was until the first frames have encoded (an existing
// file is emptied only then): a start that fails takes nothing from it.
// Returns null, or the library's reason when the encoder cannot be started.
const char* startEncoder();

// The start of encoded output (output/sink.h): starts the encoder, ending
// the run with "Can't encode ..." when it cannot (a file this run created is
// removed), releases the stop signals that the file's creation held, and
// announces the format.
bool startEncodedOutput();

// Encodes len bytes of whole raw frames; false when the file cannot take
// what the encoder writes. After a stop has finished the file, takes nothing.
bool encodeBytes(const void* data, int len);

// Finishes the file at the normal end: the encoder's last frames, its closing
// pages or the lengths in its header. False when that fails.
bool finishEncoder();

// For the stop-signal handler: true when the encoder takes the stop over (the
// main path finishes the file, then the run ends by the signal), false when
// the handler must stop at once: nothing is encoding, or the file is not yet
// emptied (a file this run created is removed here). Async-signal-safe.
bool encoderTakesStop(int sig);

// A write failed: the unfinished file is removed, saying so when it had
// replaced one ("Output error" and the line after it).
void failEncoder();

// Any other end (a stop taken, a bed that fails, out of memory): the file is
// finished with what was encoded; a file this run created that holds nothing
// playable yet is removed instead.
void finishEncoderAtEnd();

// Whether the encoder has started and the -o file is still as it was: the
// encoder has not yet taken its first frames.
bool encoderHoldsFile();

// How the announcement line names the output: "16-bit FLAC data at 44100 Hz,
// lossless", "MP3 data at 44100 Hz, 192 kbit/s", ...
const char* encoderDescription();

// Forgets the encoder, for the state reset.
void resetEncoder();

}  // namespace pelorin
