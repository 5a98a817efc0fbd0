// The brown-noise generator: white noise integrated with a leak. Each input
// step drains away over a window of a sixteenth of a second, its weight
// falling as the square of the time it has left, so the integral holds only
// that window: it stays centred and bounded, and the value at a frame follows
// from the window's input alone, without the frames before it. Above the
// leak's corner (about 5 Hz) the noise falls 6 dB an octave.
#pragma once

#include <cstdint>

namespace pelorin {

// The window is the rate divided by this (62.5 ms), and at least one frame.
constexpr int LEAK_DIVISOR = 16;

// The largest magnitude of a brown value: eight times its RMS (which is
// PINK_RMS), where it is clamped; a Gaussian noise passes 8 RMS less than once
// in 10^15 frames, so the clamp only makes the bound sure.
constexpr int BROWN_PEAK = 648088;

// The generator's state: three sums over the window of input before frame,
// each wrapping modulo 2^64 (the true sums fit in 63 bits, so the wrapped ones
// equal them), and the scale for the rate they were set up for. A state not
// set up (ready false) is set up at its first use.
struct BrownState {
  bool ready;
  int rate;             // the output rate the window and scale are for
  std::uint64_t frame;  // the next frame to generate
  std::uint64_t sum;    // the inputs of the window
  std::uint64_t ramp;   // each times the frames it has left in the window
  std::uint64_t level;  // each times the square of those: the integral
  int length;           // frames of the window
  int shift;            // the integral is shifted right by this,
  std::int64_t scale;   // then multiplied by this and divided by 2^20
};

// Fills out with the brown values of frames first_frame onwards at the given
// rate, on the sine table's scale, and leaves state ready for the frame after
// them. A state that is not ready for first_frame at this rate is first set
// up from the window before it.
void fillBrown(BrownState& state, std::uint64_t first_frame, int rate, int* out, int frames);

}  // namespace pelorin
