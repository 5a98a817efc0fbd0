// The ground of the outputs: the descriptor that the audio goes to, the count
// of the bytes it has taken, the opening, emptying and removing of the -o
// file, and the loop that writes raw bytes to it. Every kind of output
// (output/sink.h) builds on this, and this on nothing of theirs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace pelorin {

extern int out_blen;           // 16-bit values per block, both channels counted
extern int out_bsiz;           // bytes per full block as written
extern int out_bps;            // bytes per frame as written
extern std::int16_t* out_buf;  // the block buffer, out_blen values
extern int out_buf_ms;         // whole milliseconds per block
extern int out_buf_lo;         // fraction of a millisecond per block, in 1/65536 ms

// Sizes the block for out_rate and out_mode and allocates out_buf: the part
// of the output setup that needs no output.
void sizeBlock();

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

// Opens the -o file for writing, leaving what is in it. A file made here is
// remembered (discardCreatedOutput); with hold_stops, the stop signals wait
// from before its creation until the output's start releases them, so that a
// stop finds either no file or one the output knows of. Ends the run with
// "Can't open ..." when it cannot be opened.
void openOutputFile(bool hold_stops);

// Makes standard output the output descriptor, for -O. Ends the run when it
// is a terminal: raw audio would garble it.
void openStandardOutput();

// Whether this run created the -o file.
bool outputCreated();

// Empties the -o file when it is a regular file with something in it; false
// when it would not be emptied.
bool emptyOutputFile();

// Removes the -o file again when this run created it and the name still
// stands for it; an existing file is left as it was. Async-signal-safe.
void discardCreatedOutput();

// After a failed write into a file that is no use unfinished: empties it, and
// removes it while the name still stands for it. True when it had replaced a
// file that was there before, whose contents are gone with it.
bool removeOutputFile();

// True when the output that -O or -o names (standard output, or the -o file
// if it exists) is the file with that device and inode. Opens nothing.
bool outputIsFile(dev_t dev, ino_t ino);

// True when out_fd is a regular file or /dev/null: a destination that takes
// the bytes as fast as they come and plays none of them, so that nothing the
// program does needs to keep pace with it.
bool outputIsFileOrNull();

// True when out_fd is a pipe or a FIFO: a reader takes the bytes, as fast as
// it likes, and a write waits for it.
bool outputIsPipe();

// Writes all len bytes to out_fd now, continuing partial and interrupted
// writes, a page at a time into a pipe; false when a write fails. A write
// that a stop signal interrupts after the output took the stop returns true
// at once: the stop ends the run.
bool writeRaw(const void* data, int len);

// Closes the -o file and forgets the destination, for the state reset.
void resetDestination();

}  // namespace pelorin
