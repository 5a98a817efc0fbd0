#include "synth/brown_noise.h"

#include <algorithm>
#include <cmath>

#include "synth/white_noise.h"

namespace pelorin {

namespace {

// The input of a frame: its quarter of its word (the top quarter for a frame
// that is a multiple of 4) as an odd number from -65535 to 65535, uniform and
// symmetric about 0. With at most 62500 frames in the window (at 1,000,000
// frames a second) the integral stays below 65535 x 62500^3 / 3 + ..., under
// 2^63.
inline std::int64_t input(std::uint64_t word, int quarter) {
  auto part = static_cast<std::int16_t>(word >> (48 - 16 * quarter));
  return 2 * static_cast<std::int64_t>(part) + 1;
}

// The inputs of count frames from first, a word at a time.
void fillInputs(std::uint64_t first, int count, std::uint64_t* out) {
  for (int f = 0; f < count;) {
    std::uint64_t frame = first + static_cast<std::uint64_t>(f);
    std::uint64_t word = frameWord(frame >> 2, BROWN_STREAM);
    for (int quarter = static_cast<int>(frame & 3); quarter < 4 && f < count; ++quarter, ++f)
      out[f] = static_cast<std::uint64_t>(input(word, quarter));
  }
}

// Frames taken at a time: the inputs first, then the sums' steps in one
// straight pass, then the scale.
constexpr int CHUNK = 256;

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
  std::uint64_t first = frame - static_cast<std::uint64_t>(s.length);
  for (int done = 0; done < s.length; done += CHUNK) {
    int n = std::min(CHUNK, s.length - done);
    std::uint64_t inputs[CHUNK];
    fillInputs(first + static_cast<std::uint64_t>(done), n, inputs);
    for (int f = 0; f < n; ++f) {
      auto left = static_cast<std::uint64_t>(done + f + 1);
      s.sum += inputs[f];
      s.ramp += inputs[f] * left;
      s.level += inputs[f] * left * left;
    }
  }
  s.frame = frame;
  s.ready = true;
}

inline int brownValue(std::int64_t level, int shift, std::int64_t scale) {
  std::int64_t v = ((level >> shift) * scale + (std::int64_t{1} << 19)) >> 20;
  return static_cast<int>(std::clamp<std::int64_t>(v, -BROWN_PEAK, BROWN_PEAK));
}

}  // namespace

void fillBrown(BrownState& state, std::uint64_t first_frame, int rate, int* out, int frames) {
  if (!state.ready || state.frame != first_frame || state.rate != rate) setUp(state, first_frame, rate);
  BrownState s = state;
  std::uint64_t len = static_cast<std::uint64_t>(s.length);
  for (int done = 0; done < frames; done += CHUNK) {
    int n = std::min(CHUNK, frames - done);
    std::uint64_t frame = s.frame + static_cast<std::uint64_t>(done);
    std::uint64_t arriving[CHUNK], leaving[CHUNK];
    std::int64_t level[CHUNK];
    fillInputs(frame, n, arriving);
    fillInputs(frame - len, n, leaving);
    // One frame on: every input in the window loses a frame left, the new one
    // comes in with length frames left, the oldest leaves.
    for (int f = 0; f < n; ++f) {
      s.level += arriving[f] * len * len - 2 * s.ramp + s.sum;
      s.ramp += arriving[f] * len - s.sum;
      s.sum += arriving[f] - leaving[f];
      level[f] = static_cast<std::int64_t>(s.level);
    }
    for (int f = 0; f < n; ++f) out[done + f] = brownValue(level[f], s.shift, s.scale);
  }
  s.frame += static_cast<std::uint64_t>(frames);
  state = s;
}

}  // namespace pelorin
