// The MD5 of a FLAC stream's samples, taken in order on a thread of its own.
// MD5 cannot be split (each block needs the state the one before left), and
// at about 600 MB/s it would be most of the work of the thread that writes
// (an hour of 44100 Hz stereo is 635 MB): the writer copies the samples into
// a ring instead, which the thread hashes behind it. Where no thread can be
// started the writer hashes them itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelorin {

// Starts a digest of samples of 8 (unsigned, as written raw) or 16 bits (in
// the host's order), taken as FLAC states it: of signed little-endian ones.
void startMd5Ahead(int bits);

// Adds len bytes of samples, waiting while the ring is full.
void addMd5Ahead(const void* data, std::size_t len);

// Waits for the thread to hash what it holds and returns the digest.
std::array<std::uint8_t, 16> finishMd5Ahead();

// Stops the thread, if one runs, and forgets the digest.
void resetMd5Ahead();

}  // namespace pelorin
