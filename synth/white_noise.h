// The white-noise generator: each frame's value is part of a hash of the
// frame's number, so the noise never repeats within 2^64 frames (more than
// five million years at 1,000,000 frames a second) and any frame is had
// directly, without the frames before it.
#pragma once

#include <cstdint>

namespace pelorin {

// The RMS of the pink noise's values, measured over 2^28 frames from the
// generator's start; the white and brown noises are scaled to it, so that a
// bed keeps its level when it changes colour.
constexpr int PINK_RMS = 81011;

// The largest magnitude of a white value: the noise is uniform between
// -WHITE_PEAK and +WHITE_PEAK, whose RMS is PINK_RMS.
constexpr int WHITE_PEAK = 140315;

// Random streams: the white voice draws from one, the brown voice's input
// from another, so that a white bed and a brown bed are independent.
constexpr std::uint64_t WHITE_STREAM = 0x5D1C4A3E9B70F286u;
constexpr std::uint64_t BROWN_STREAM = 0xA3E1B6C07F4D2958u;

// The random 64-bit word of an index in a stream: the index times an odd
// constant, plus the stream, through a mixer of xor-shifts and odd
// multiplications. Every step is a bijection of 64-bit words, so within a
// stream no two indices share a word. A word serves several frames, each
// taking its own part of it: white noise's two frames take a half each, brown
// noise's four a quarter.
inline std::uint64_t frameWord(std::uint64_t index, std::uint64_t stream) {
  std::uint64_t z = index * 0x9E3779B97F4A7C15u + stream;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Fills out with the white values of frames first_frame onwards, on the sine
// table's scale.
void fillWhite(std::uint64_t first_frame, int* out, int frames);

}  // namespace pelorin
