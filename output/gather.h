// Gathered writes: output into a regular file, or into /dev/null, collects in
// batches of GATHER_BYTES that are written at file offsets that are multiples
// of GATHER_BYTES, so that after the 44-byte header every write covers whole
// pages and one system call carries sixteen blocks. Pipes, terminals and FIFOs
// receive every block as it is made: a player reading them paces the
// generation, block by block.
#pragma once

namespace pelorin {

constexpr int GATHER_BYTES = 256 * 1024;

// Turns gathering on when out_fd is a regular file or /dev/null; otherwise
// leaves every write direct. Call once, after the output is open and before
// anything is written.
void startGathering();

// Whether writes to out_fd are gathered.
bool gathering();

// Adds len bytes to the gathered batch, writing each batch as it fills
// (output/destination.h); false when a write fails. Into /dev/null a whole
// batch that the bytes cover goes out from them, uncopied: the same writes at
// the same offsets.
bool gatherOut(const char* data, int len);

// Writes whatever is gathered and not yet written. A no-op when nothing is,
// or when writes are not gathered. Call before the run ends. False when the
// write fails.
bool flushOutput();

// Drops the gathered bytes and turns gathering off.
void resetGather();

}  // namespace pelorin
