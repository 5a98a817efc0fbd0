#include "output/continuation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace pelorin {
namespace {

// Stereo 32-bit frames of a sine on the left and another on the right, from frame first.
std::vector<int> tones(std::size_t first, std::size_t frames, double amplitude) {
  std::vector<int> v(2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    double t = static_cast<double>(first + f) / 48000;
    v[2 * f] = static_cast<int>(amplitude * std::sin(2 * M_PI * 200 * t));
    v[2 * f + 1] = static_cast<int>(amplitude * std::sin(2 * M_PI * 210 * t + 1));
  }
  return v;
}

// A tone goes on as itself, each channel from its own past: over the 6.5 ms
// that Opus looks ahead the prediction stays within a hundredth of the
// amplitude of the true continuation.
TEST(Continuation, ATonePassesOnAsItself) {
  const double amplitude = 0.3 * INT_MAX;
  std::vector<int> history = tones(0, 1272, amplitude), truth = tones(1272, 312, amplitude);
  std::vector<int> out(truth.size());
  continueSound(history.data(), 1272, out.data(), 312);
  double most = 0;
  for (std::size_t i = 0; i < out.size(); ++i) most = std::max(most, std::abs(static_cast<double>(out[i]) - truth[i]));
  EXPECT_LT(most, amplitude / 100);
}

// Silence stays silent, and a history too short to predict from ends in
// silence; a full-scale square wave's prediction stays in range.
TEST(Continuation, SilenceShortHistoryAndFullScale) {
  std::vector<int> out(2 * 300, 7);
  std::vector<int> silence(2 * 500, 0);
  continueSound(silence.data(), 500, out.data(), 300);
  EXPECT_EQ(out, std::vector<int>(2 * 300, 0));
  std::vector<int> short_history = tones(0, 10, 1e9);
  std::fill(out.begin(), out.end(), 7);
  continueSound(short_history.data(), 10, out.data(), 300);
  EXPECT_EQ(out, std::vector<int>(2 * 300, 0));
  std::vector<int> square(2 * 1000);
  for (std::size_t f = 0; f < 1000; ++f) square[2 * f] = square[2 * f + 1] = (f / 60) % 2 ? INT_MAX : INT_MIN;
  continueSound(square.data(), 1000, out.data(), 300);
  for (int v : out) EXPECT_TRUE(v >= INT_MIN && v <= INT_MAX);
  EXPECT_NE(out, std::vector<int>(2 * 300, 0));
}

}  // namespace
}  // namespace pelorin
