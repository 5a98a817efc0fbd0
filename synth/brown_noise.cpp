#include "synth/brown_noise.h"

#include <algorithm>
#include <cmath>

#include "synth/white_noise.h"

namespace pelorin {

namespace {

// The input of a frame: the top 16 bits of its word as an odd number from
// -65535 to 65535, uniform and symmetric about 0. With at most 62500 frames
// in the window (at 1,000,000 frames a second) the integral stays below
// 65535 x 62500^3 / 3 + ..., under 2^63.
inline std::int64_t input(std::uint64_t frame) {
  return 2 * static_cast<std::int64_t>(static_cast<std::int16_t>(frameWord(frame, BROWN_STREAM) >> 48)) + 1;
}

inline std::uint64_t wrap(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// The window and the scale that bring the integral's RMS to PINK_RMS: the
// inputs' mean square, (2^32 - 1) / 3, times the sum of the fourth powers of
// 1 to length. The shift leaves between 2^20 and 2^21 for that RMS, enough
// bits for the scale to be exact to a millionth; it is done in doubles, once
// per set-up, and the same on every run.
void setScale(BrownState& s, int rate) {
  s.rate = rate;
  s.length = std::max(1, rate / LEAK_DIVISOR);
  double n = s.length;
  double fourths = n * (n + 1) * (2 * n + 1) * (3 * n * n + 3 * n - 1) / 30;
  double rms = std::sqrt((4294967296.0 - 1) / 3 * fourths);
  int exponent = std::ilogb(rms);
  s.shift = std::max(0, exponent - 20);
  s.scale = std::llround(PINK_RMS * 1048576.0 / std::ldexp(rms, -s.shift));
}

// The sums over the window before frame: input m weighs (frames left)^k for k
// from 0 to 2, frame - 1 having length frames left and frame - length one.
void setUp(BrownState& s, std::uint64_t frame, int rate) {
  setScale(s, rate);
  s.sum = s.ramp = s.level = 0;
  for (int left = s.length; left >= 1; --left) {
    std::int64_t w = input(frame - static_cast<std::uint64_t>(s.length - left) - 1);
    s.sum += wrap(w);
    s.ramp += wrap(w * left);
    s.level += wrap(w * left) * static_cast<std::uint64_t>(left);
  }
  s.frame = frame;
  s.ready = true;
}

inline int brownValue(const BrownState& s) {
  std::int64_t t = static_cast<std::int64_t>(s.level) >> s.shift;
  std::int64_t v = (t * s.scale + (std::int64_t{1} << 19)) >> 20;
  return static_cast<int>(std::clamp<std::int64_t>(v, -BROWN_PEAK, BROWN_PEAK));
}

}  // namespace

void fillBrown(BrownState& state, std::uint64_t first_frame, int rate, int* out, int frames) {
  if (!state.ready || state.frame != first_frame || state.rate != rate) setUp(state, first_frame, rate);
  BrownState s = state;
  std::uint64_t len = static_cast<std::uint64_t>(s.length);
  for (int f = 0; f < frames; ++f) {
    std::uint64_t frame = s.frame + static_cast<std::uint64_t>(f);
    std::uint64_t w = wrap(input(frame));
    // One frame on: every input in the window loses a frame left, the new one
    // comes in with length frames left, the oldest leaves.
    s.level += w * len * len - 2 * s.ramp + s.sum;
    s.ramp += w * len - s.sum;
    s.sum += w - wrap(input(frame - len));
    out[f] = brownValue(s);
  }
  s.frame += static_cast<std::uint64_t>(frames);
  state = s;
}

}  // namespace pelorin
