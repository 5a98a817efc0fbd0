// The white and brown noise generators: values that depend on the frame
// number alone, so that any frame can be had directly, and that never come
// round again within a day at the highest rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "synth/brown_noise.h"
#include "synth/white_noise.h"

namespace pelorin {
namespace {

constexpr std::uint64_t DAY_AT_HIGHEST_RATE = std::uint64_t{86400} * 1000000;  // frames in a day at 1,000,000 Hz

std::vector<int> white(std::uint64_t from, int frames) {
  std::vector<int> out(frames);
  fillWhite(from, out.data(), frames);
  return out;
}

std::vector<int> brown(std::uint64_t from, int frames, int rate) {
  BrownState state{};
  std::vector<int> out(frames);
  fillBrown(state, from, rate, out.data(), frames);
  return out;
}

double correlation(const std::vector<int>& a, const std::vector<int>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

std::vector<int> steps(const std::vector<int>& x) {
  std::vector<int> d(x.size() - 1);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) d[i] = x[i + 1] - x[i];
  return d;
}

// White noise at a few frames, against values worked out apart from the
// generator and its reference (with big integers, from the mixer's published
// constants): a frame's word is that of frame / 2 in the white stream, its
// top half for an even frame. An index off by one, or the halves swapped,
// changes them all.
TEST(WhiteNoise, GoldenValuesOfAnIndependentFormula) {
  struct Case {
    std::uint64_t frame;
    int value;
  } cases[] = {
      {0, -99748},
      {1, -108149},
      {2, 22736},
      {3, 61478},
      {4, -22298},
      {5, -74276},
      {44099, -71581},
      {44100, 68076},
      {(std::uint64_t{1} << 32) + 1, 126527},
      {(std::uint64_t{1} << 40) + 6, -46232},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(white(c.frame, 1)[0], c.value) << "frame " << c.frame;
    EXPECT_EQ(white(c.frame - c.frame % 2, 2)[c.frame % 2], c.value) << "frame " << c.frame << " in a run";
  }
}

// Lags at which a generator with a shorter state would come round: the pink
// noise's cycle of draws, the powers of two up to the 32-bit counter's wrap
// and past it, and a whole day at the highest rate. Neither noise repeats or
// echoes at any of them (brown's steps, which are its input, compared).
TEST(NoiseBedPeriod, NothingComesRoundWithinADayAtTheHighestRate) {
  constexpr int FRAMES = 1 << 16;
  const std::uint64_t lags[] = {
      1u << 16,           1u << 25, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1, std::uint64_t{1} << 36,
      DAY_AT_HIGHEST_RATE};
  for (std::uint64_t from : {std::uint64_t{0}, (std::uint64_t{1} << 32) - 1000}) {
    std::vector<int> w = white(from, FRAMES), b = steps(brown(from, FRAMES, 1000000));
    for (std::uint64_t lag : lags) {
      SCOPED_TRACE(testing::Message() << "from " << from << ", lag " << lag);
      EXPECT_LT(std::abs(correlation(w, white(from + lag, FRAMES))), 0.02);
      EXPECT_LT(std::abs(correlation(b, steps(brown(from + lag, FRAMES, 1000000)))), 0.02);
    }
  }
}

// A brown state set up at any frame, at any rate, gives what running on from
// an earlier frame gives, in runs of any length: the parallel render's
// workers start their tasks this way. Also where the frame number wraps.
TEST(BrownNoise, SetUpAnywhereIsRunningOnFromBefore) {
  const int runs[] = {1, 7, 256, 4093, 62501, 3};
  for (int rate : {8000, 44100, 1000000}) {
    for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1} << 40, ~std::uint64_t{0} - 30000}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz from frame " << from);
      BrownState running{};
      std::uint64_t frame = from;
      for (int run : runs) {
        std::vector<int> got(run);
        fillBrown(running, frame, rate, got.data(), run);
        EXPECT_EQ(got, brown(frame, run, rate));
        frame += static_cast<std::uint64_t>(run);
      }
      EXPECT_EQ(running.frame, frame);
    }
  }
}

// The integral is the window's inputs (a frame's quarter of the word of
// frame / 4, made odd) weighted by the square of the frames each has left,
// summed out in full here.
TEST(BrownNoise, LevelIsTheWeightedSumOfTheWindow) {
  constexpr int RATE = 8000;
  const std::int64_t length = RATE / LEAK_DIVISOR;
  BrownState state{};
  std::vector<int> out(1000);
  fillBrown(state, 123456789, RATE, out.data(), 1000);
  std::uint64_t last = 123456789 + 999;
  std::int64_t level = 0;
  for (std::int64_t j = 0; j < length; ++j) {
    std::uint64_t m = last - static_cast<std::uint64_t>(j);
    auto quarter = static_cast<std::int16_t>(frameWord(m / 4, BROWN_STREAM) >> (48 - 16 * (m % 4)));
    level += (length - j) * (length - j) * (2 * static_cast<std::int64_t>(quarter) + 1);
  }
  EXPECT_EQ(static_cast<std::int64_t>(state.level), level);
}

// Both noises are centred, stay within their peaks (brown inside the clamp
// that makes its bound sure) and have the RMS of pink noise, at the lowest rates and the highest (two minutes of
// brown there, to average its slow swings).
TEST(NoiseBedLevel, CentredBoundedAndAtPinkRms) {
  struct Case {
    const char* name;
    int rate;
    int frames;
    int peak;
  } cases[] = {{"white", 0, 1 << 22, WHITE_PEAK},
               {"brown", 8000, 8000 * 600, BROWN_PEAK},
               {"brown", 1000000, 120000000, BROWN_PEAK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.rate << " Hz");
    BrownState state{};
    std::vector<int> run(1 << 16);
    double sum = 0, squares = 0, n = 0;
    int most = 0;
    for (int done = 0; done < c.frames; done += static_cast<int>(run.size())) {
      if (c.rate == 0)
        fillWhite(static_cast<std::uint64_t>(done), run.data(), static_cast<int>(run.size()));
      else
        fillBrown(state, static_cast<std::uint64_t>(done), c.rate, run.data(), static_cast<int>(run.size()));
      for (int v : run) {
        sum += v;
        squares += static_cast<double>(v) * v;
        most = std::max(most, std::abs(v));
      }
      n += static_cast<double>(run.size());
    }
    double rms = std::sqrt(squares / n);
    EXPECT_NEAR(20 * std::log10(rms / PINK_RMS), 0.0, 0.2);
    EXPECT_LT(std::abs(sum / n), 0.02 * rms);
    if (c.rate == 0) {
      EXPECT_LE(most, c.peak);
      EXPECT_GT(most, c.peak - 10);  // uniform: it reaches its peak
    } else {
      EXPECT_LT(most, c.peak);  // the clamp is never reached
    }
  }
}

}  // namespace
}  // namespace pelorin
