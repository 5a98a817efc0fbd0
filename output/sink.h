// Where the output goes, how the block is sized, and how bytes are written.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "core/settings.h"  // out_rate and out_mode, the format of what is written

namespace pelorin {

extern int out_blen;           // 16-bit values per block, both channels counted
extern int out_bsiz;           // bytes per full block as written
extern int out_bps;            // bytes per frame as written
extern std::int16_t* out_buf;  // the block buffer, out_blen values
extern int out_buf_ms;         // whole milliseconds per block
extern int out_buf_lo;         // fraction of a millisecond per block, in 1/65536 ms
// The output descriptor; -1 on the sound device, and for -O onto a standard
// output closed at start-up.
extern int out_fd;

// Every byte that write(2) has accepted on out_fd, the WAV header included,
// added after each successful write. It is the one truth about how far the
// output has come: the WAV fix-up after a failed write or a stop signal
// (fixWavSizes) reads only this, from a signal handler too, so whatever
// writes to out_fd (however it gathers or threads its writes) adds to it
// and to nothing else.
extern std::atomic<long long> out_written;
static_assert(std::atomic<long long>::is_always_lock_free, "out_written is read from a signal handler");

// Bytes of sample data still to write; 0 or less means no limit. 64-bit, so
// that raw output of any length the options allow is counted exactly.
extern long long byte_count;

// Opens the output (-O, -o, or else the sound device), sizes the block,
// allocates the buffer, starts the encoder of an encoded -o file and
// announces the format. Ends the run when the file
// or the device cannot be opened, when -O would write onto a terminal, and
// when no output is named in a build that cannot play.
void setup_device();

// True when the output that -O or -o names (standard output, or the -o file
// if it exists) is the file with that device and inode. Opens nothing.
bool outputIsFile(dev_t dev, ino_t ino);

// Sizes the block for out_rate and out_mode and allocates out_buf: the part
// of setup_device that needs no output.
void sizeBlock();

// Empties the -o file when it is a regular file with something in it
// (setup_device for raw output; for WAV output once its length is checked).
void emptyOutputFile();

// Removes the -o file again when this run created it (a WAV refused for its
// length leaves nothing behind); an existing file is left as it was.
void discardCreatedOutput();

// True when out_fd is a regular file or /dev/null: a destination that takes
// the bytes as fast as they come and plays none of them, so that nothing the
// program does needs to keep pace with it.
bool outputIsFileOrNull();

// True when out_fd is a pipe or a FIFO: a reader takes the bytes, as fast as
// it likes, and a write waits for it.
bool outputIsPipe();

// Writes len bytes to the output: gathered into large writes for a regular
// file or /dev/null (output/gather.h), else at once. Ends the run through
// outputFailed when a write fails.
void writeOut(const void* data, int len);

// Writes all len bytes now, to the sound device or to out_fd, continuing
// partial writes; ends the run through outputFailed when a write fails.
void writeDirect(const void* data, int len);

// Puts out everything still held back: the gathered bytes of a file, the
// encoder's last frames and closing writes (output/encoder.h), and on the
// sound device the queued sound, played to its last frame. Call once the
// last byte of a limited output has been written.
void endOutput();

// For the stop-signal handler: true when the output takes the stop over (the
// sound device fades the sound out, the encoder finishes its file, then
// either raises sig again), false when the handler must stop at once.
// Async-signal-safe.
bool outputTakesStop(int sig);

// For the SIGTSTP handler: true when the output takes the pause over (the
// sound device fades the sound out, then pauses the process itself), false
// when the handler must pause the process at once. Async-signal-safe.
bool outputTakesPause();

// For the SIGCONT handler: the process goes on after a pause. Async-signal-safe.
void outputContinues();

// The end of every failed write to out_fd: makes a WAV file's header tell the
// truth (fixWavSizes), removes an unfinished encoded file (saying so when it
// had replaced one), then ends the run with "Output error".
[[noreturn]] void outputFailed();

// Closes what setup_device opened and puts the output state and the byte
// budget back to their initial values.
void resetOutput();

}  // namespace pelorin
