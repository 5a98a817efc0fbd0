// The loop of a bed: its first pass as the file, every later one opening
// with the cross-fade into its first frames of the frames, in the file's last
// quarter, most like them; the level kept through every seam; and the same
// frames whether the bed is held in memory or streams from its file.
#include "sound/bed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "sound/seam.h"
#include "temp_folder.h"
#include "tests/support/test_sounds.h"

namespace pelorin {
namespace {

// The fade is a second or an eighth of the file; the seam is looked for in
// the last quarter, at most 4 s before the last start where the fade fits.
TEST(Bed, TheFadeIsASecondOrAnEighthAndTheSeamIsLookedForInTheLastQuarter) {
  struct Case {
    std::int64_t length;
    int rate;
    std::int64_t fade, from;
  } cases[] = {{132300, 44100, 16537, 99225},
               {352800, 44100, 44100, 264600},
               {352807, 44100, 44100, 264606},
               {441000, 44100, 44100, 330750},
               {44100 * 3600, 44100, 44100, 158539500},
               {15, 44100, 1, 12},
               {7, 44100, 0, 6},
               {1, 8000, 0, 1},
               {80001, 8000, 8000, 60001}};
  for (const Case& c : cases) {
    EXPECT_EQ(seamFade(c.length, c.rate), c.fade) << c.length;
    EXPECT_EQ(seamSearchFrom(c.length, c.fade, c.rate), c.from) << c.length;
  }
}

// The gains keep the power for the likeness: equal gain for parts alike,
// equal power for unrelated ones, and from the tail alone to the head alone.
TEST(Bed, TheCrossFadeKeepsThePowerForTheLikeness) {
  for (double rho : {0.0, 0.25, 0.7, 1.0}) {
    for (std::int64_t p = 0; p < 1000; ++p) {
      SeamGains g = seamGains(p, 1000, rho);
      ASSERT_NEAR(g.head * g.head + g.tail * g.tail + 2 * rho * g.head * g.tail, 1.0, 1e-12) << rho << " " << p;
    }
    EXPECT_LT(seamGains(0, 1000, rho).head, 1e-5);
    EXPECT_GT(seamGains(0, 1000, rho).tail, 1 - 1e-5);
    EXPECT_LT(seamGains(999, 1000, rho).tail, 1e-5);
  }
  EXPECT_NEAR(seamGains(500, 1000, 1.0).head + seamGains(500, 1000, 1.0).tail, 1.0, 1e-12);
  EXPECT_NEAR(seamGains(500, 1000, 0.0).head, std::sqrt(0.5), 2e-3);
}

// A ramp for each side, so that every frame tells where it came from.
std::vector<std::int16_t> ramp(int frames) {
  std::vector<std::int16_t> stereo(2 * static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    stereo[2 * f] = static_cast<std::int16_t>(f);
    stereo[2 * f + 1] = static_cast<std::int16_t>(-3 * f);
  }
  return stereo;
}

std::vector<std::int16_t> framesOf(Bed* bed, std::uint64_t from, long count) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(2 * count));
  std::string reason;
  EXPECT_TRUE(bedFrames(bed, from, count, out.data(), reason)) << reason;
  return out;
}

// Each frame of a looped bed from the definition: the first pass the file up
// to the seam at l, a later pass at p < C the head and the frames after the
// seam at the gains for their likeness, rounded.
std::int16_t expected(const std::vector<std::int16_t>& file, const Bed& bed, std::uint64_t t, int side) {
  std::int64_t l = bed.period, c = bed.fade;
  if (t < static_cast<std::uint64_t>(l)) return file[2 * t + side];
  auto p = static_cast<std::int64_t>((t - static_cast<std::uint64_t>(l)) % static_cast<std::uint64_t>(l));
  if (p >= c) return file[2 * p + side];
  SeamGains g = seamGains(p, c, bed.likeness);
  return static_cast<std::int16_t>(std::lrint(file[2 * p + side] * g.head + file[2 * (l + p) + side] * g.tail));
}

TEST(Bed, LoopsWithTheCrossFadeAtTheStartOfEveryLaterPass) {
  const int rate = 100;  // a fade of a second is 100 frames
  for (int frames : {1000, 200, 3, 1}) {
    SCOPED_TRACE(frames);
    std::vector<std::int16_t> file = ramp(frames);
    Bed* bed = bedFromFrames(file, rate);
    EXPECT_EQ(bed->fade, seamFade(frames, rate));
    EXPECT_GE(bed->period, bed->search_from);
    EXPECT_LE(bed->period, frames - bed->fade);
    long count = 5 * frames + 17;
    std::vector<std::int16_t> got = framesOf(bed, 0, count);
    for (long t = 0; t < count; ++t)
      for (int side : {0, 1})
        ASSERT_EQ(got[2 * t + side], expected(file, *bed, static_cast<std::uint64_t>(t), side))
            << "frame " << t << " side " << side;
    // Far on, the same rule: the bed depends on the frame number alone.
    std::uint64_t far = (std::uint64_t{1} << 40) + 12345;
    std::vector<std::int16_t> later = framesOf(bed, far, 300);
    for (long t = 0; t < 300; ++t)
      ASSERT_EQ(later[2 * t], expected(file, *bed, far + static_cast<std::uint64_t>(t), 0)) << "frame " << t;
    closeBed(bed);
  }
}

using BedFiles = TempFolder;

// A bed that streams from its file gives the frames of the same bed held in
// memory: through its first pass, the seam, later passes, in blocks of any
// size, and asked out of order.
TEST_F(BedFiles, StreamingGivesTheFramesHeldInMemory) {
  test_sounds::writeSound(tempPath("same.flac"), test_sounds::rainNoise(3, 8000, 0.2, 4));
  test_sounds::writeSound(tempPath("other.wav"), test_sounds::rainNoise(3, 11025, 0.2, 5, 1));
  for (const char* name : {"same.flac", "other.wav"}) {
    SCOPED_TRACE(name);
    std::string reason;
    Bed* memory = openBed(tempPath(name).c_str(), 8000, BED_MEMORY_BYTES, reason);
    Bed* stream = openBed(tempPath(name).c_str(), 8000, 0, reason);
    ASSERT_NE(memory, nullptr) << reason;
    ASSERT_NE(stream, nullptr) << reason;
    EXPECT_FALSE(bedStreams(memory));
    EXPECT_TRUE(bedStreams(stream));
    EXPECT_EQ(memory->length, 24000);
    std::vector<std::int16_t> whole = framesOf(memory, 0, 120000);
    std::uint64_t at = 0;
    for (long block : {1L, 4095L, 4096L, 333L, 20000L, 7L, 30000L, 41472L}) {
      std::vector<std::int16_t> got = framesOf(stream, at, block);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * static_cast<std::ptrdiff_t>(at)))
          << "frames from " << at;
      at += static_cast<std::uint64_t>(block);
    }
    for (std::uint64_t from : {50000u, 10u, 23999u, 60000u}) {
      std::vector<std::int16_t> got = framesOf(stream, from, 2000);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * static_cast<std::ptrdiff_t>(from)))
          << "frames from " << from;
    }
    EXPECT_EQ(stream->period, memory->period);
    closeBed(memory);
    closeBed(stream);
  }
}

// The beds of the seam table: tones whose file ends in phase with its start
// or 90 or 180 degrees from it, a 2 s file, pink noise, and a loop of plucks.
test_sounds::Sound sineWithTail(double cycles_per_second, int whole_cycles, double tail_degrees) {
  const int rate = 44100;
  auto frames = static_cast<std::size_t>(std::lround((whole_cycles + tail_degrees / 360) * rate / cycles_per_second));
  test_sounds::Sound s{std::vector<std::int16_t>(2 * frames), 2, rate};
  for (std::size_t f = 0; f < frames; ++f)
    s.samples[2 * f] = s.samples[2 * f + 1] =
        static_cast<std::int16_t>(std::lrint(16000 * std::sin(2 * std::numbers::pi * cycles_per_second * f / rate)));
  return s;
}

// Pink noise from white through a bank of first-order filters.
test_sounds::Sound pinkNoise(double seconds, unsigned seed) {
  const int rate = 44100;
  auto frames = static_cast<std::size_t>(seconds * rate);
  test_sounds::Sound s{std::vector<std::int16_t>(2 * frames), 2, rate};
  std::mt19937 gen(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  for (int side = 0; side < 2; ++side) {
    double b[6] = {0, 0, 0, 0, 0, 0};
    for (std::size_t f = 0; f < frames; ++f) {
      double w = white(gen);
      b[0] = 0.99886 * b[0] + w * 0.0555179;
      b[1] = 0.99332 * b[1] + w * 0.0750759;
      b[2] = 0.96900 * b[2] + w * 0.1538520;
      b[3] = 0.86650 * b[3] + w * 0.3104856;
      b[4] = 0.55000 * b[4] + w * 0.5329522;
      b[5] = -0.7616 * b[5] - w * 0.0168980;
      double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + w * 0.5362;
      s.samples[2 * f + side] = static_cast<std::int16_t>(std::lrint(std::clamp(pink * 2000, -32768.0, 32767.0)));
    }
  }
  return s;
}

// Four bars of four plucked notes, a bar every 2 s: each pluck a decaying
// string of four harmonics, panned by its note, at the note's strength, over
// a quiet hiss of the room that no bar repeats.
test_sounds::Sound plucks(unsigned seed) {
  const int rate = 44100;
  const double notes[4] = {220.0, 277.18, 329.63, 440.0};
  std::size_t frames = 8 * rate;
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  std::mt19937 gen(seed);
  std::normal_distribution<double> hiss(0.0, 60.0);
  for (std::size_t f = 0; f < frames; ++f) {
    left[f] = hiss(gen);
    right[f] = hiss(gen);
  }
  for (int n = 0; n < 16; ++n) {
    double f0 = notes[n % 4], pan = 0.2 + 0.2 * (n % 4), gain = 6000 * (1 - 0.1 * (n % 4));
    const double phases[5] = {0, 0, 1, 2, 3};
    auto start = static_cast<std::size_t>(n * rate / 2);
    for (std::size_t f = start; f < frames; ++f) {
      double t = static_cast<double>(f - start) / rate, v = 0;
      for (int h = 1; h <= 4; ++h)
        v += std::sin(2 * std::numbers::pi * f0 * h * t + phases[h]) * std::exp(-3.0 * h * t) / h;
      v *= gain * (1 - std::exp(-t * 2000));
      left[f] += v * (1 - pan);
      right[f] += v * pan;
    }
  }
  test_sounds::Sound s{std::vector<std::int16_t>(2 * frames), 2, rate};
  for (std::size_t f = 0; f < frames; ++f) {
    s.samples[2 * f] = static_cast<std::int16_t>(std::lrint(left[f]));
    s.samples[2 * f + 1] = static_cast<std::int16_t>(std::lrint(right[f]));
  }
  return s;
}

double windowDb(const std::vector<std::int16_t>& stereo, const std::vector<std::size_t>& at) {
  double sum = 0;
  for (std::size_t f : at) {
    double l = stereo[2 * f], r = stereo[2 * f + 1];
    sum += l * l + r * r;
  }
  return 10 * std::log10(std::max(sum / (2.0 * static_cast<double>(at.size())), 1e-9));
}

int largestStepOf(const std::vector<std::int16_t>& stereo) {
  int step = 0;
  for (std::size_t i = 2; i < stereo.size(); ++i) step = std::max(step, std::abs(stereo[i] - stereo[i - 2]));
  return step;
}

// Each bed looped three times at 100: the RMS of every 20 ms through every
// seam within 0.5 dB of the file's own at the same place (for noise, within
// the spread of its own 20 ms windows), and no step larger than the file's
// own largest; the same held in memory and streaming.
TEST_F(BedFiles, EveryBedKeepsItsLevelThroughEverySeam) {
  struct Case {
    const char* name;
    test_sounds::Sound sound;
    bool noise;
  } cases[] = {{"sine in phase", sineWithTail(440, 4400, 0), false},
               {"sine 90", sineWithTail(440, 4400, 90), false},
               {"sine 180", sineWithTail(440, 4400, 180), false},
               {"2 s file", sineWithTail(330, 660, 180), false},
               {"pink noise", pinkNoise(10, 7), true},
               {"plucks", plucks(3), false}};
  const std::size_t window = 882, hop = 441;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_sounds::writeSound(tempPath("bed.wav"), c.sound);
    std::string reason;
    Bed* bed = openBed(tempPath("bed.wav").c_str(), 44100, BED_MEMORY_BYTES, reason);
    Bed* stream = openBed(tempPath("bed.wav").c_str(), 44100, 0, reason);
    ASSERT_NE(bed, nullptr) << reason;
    ASSERT_NE(stream, nullptr) << reason;
    const std::vector<std::int16_t>& file = c.sound.samples;
    auto frames = static_cast<long>(bed->period) * 3 + static_cast<long>(bed->fade) + 4410;
    std::vector<std::int16_t> looped = framesOf(bed, 0, frames);
    EXPECT_TRUE(framesOf(stream, 0, frames) == looped);
    EXPECT_EQ(stream->period, bed->period);
    EXPECT_LE(largestStepOf(looped), largestStepOf(file));
    // The file's frame that each frame of the loop plays, at the head's side of a seam.
    auto placed = [&](std::size_t t) {
      auto l = static_cast<std::size_t>(bed->period);
      return t < l ? t : (t - l) % l;
    };
    double low = 1e9, high = -1e9;
    for (std::size_t w = 0; w + window <= file.size() / 2; w += hop) {
      std::vector<std::size_t> at(window);
      for (std::size_t i = 0; i < window; ++i) at[i] = w + i;
      low = std::min(low, windowDb(file, at));
      high = std::max(high, windowDb(file, at));
    }
    double worst = 0;
    for (std::size_t w = 0; w + window <= static_cast<std::size_t>(frames); w += hop) {
      std::vector<std::size_t> at(window), own(window);
      for (std::size_t i = 0; i < window; ++i) {
        at[i] = w + i;
        own[i] = placed(w + i);
      }
      double got = windowDb(looped, at);
      if (c.noise) {
        ASSERT_GE(got, low - 0.1) << "window at " << w;
        ASSERT_LE(got, high + 0.1) << "window at " << w;
      } else {
        worst = std::max(worst, std::abs(got - windowDb(file, own)));
      }
    }
    EXPECT_LE(worst, 0.5);
    closeBed(bed);
    closeBed(stream);
  }
}

}  // namespace
}  // namespace pelorin
