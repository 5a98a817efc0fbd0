// The 44-byte WAV header in front of the sample data.
#pragma once

#include <cstdint>

namespace pelorin {

constexpr int WAV_HEADER_SIZE = 44;

// Fills header for data_bytes of sample data (0 or less: a stream of unknown
// length, whose size fields hold 0xFFFFFFFF) at rate frames per second and
// bps bytes per frame. All numbers little-endian.
void buildWavHeader(std::uint8_t header[WAV_HEADER_SIZE], long long data_bytes, int rate, int bps);

// The start of WAV output (output/sink.h): writes the header for the budget
// byte_count, makes 16-bit data little-endian on a big-endian host, and
// announces the format. Ends the run, before writing anything, when the
// budget does not fit the header's 32-bit sizes; a -o file that the run
// created is then removed again. False when the header cannot be written.
// The samples then go as raw output's do (output/raw_output.h).
bool writeWAV();

// For the stop-signal handler: the stop is taken, and the main path makes the
// header true before it ends by the signal. Async-signal-safe.
bool takeWavStop(int sig);

// A write failed: the header is made true for what was written.
void failWav();

// Any other end: what is gathered goes out and the header is made true.
void finishWav();

// Makes the header of a WAV that ends early tell the truth: when the output is
// a regular file that can be written in place, rewrites its RIFF and data
// sizes for the whole frames written so far (out_written) and cuts the file
// after them, dropping a trailing partial frame. Does nothing for raw output,
// pipes and other unseekable outputs, or before the header is out.
// Async-signal-safe (pwrite and ftruncate on state fixed before the first
// sample), so a stop signal's handler may call it; calling it again is harmless.
void fixWavSizes();

// Forgets the WAV output, for the state reset.
void resetWavHeader();

}  // namespace pelorin
