// Bells as a listener meets them, on the exact samples of whole runs at 8000 Hz:
// the opening bell of a run, a bell struck again, and a bell ringing out after
// its slot has turned off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

constexpr int RATE = 8000;
constexpr std::size_t BLOCK = 512;  // frames of a block at 8000 Hz: 64 ms

struct Stereo {
  std::vector<std::int16_t> left, right;
};

// Raw 16-bit output in the host's byte order.
Stereo split(const std::string& raw) {
  Stereo s;
  for (std::size_t at = 0; at + 3 < raw.size(); at += 4) {
    std::int16_t v[2];
    std::memcpy(v, raw.data() + at, sizeof v);
    s.left.push_back(v[0]);
    s.right.push_back(v[1]);
  }
  return s;
}

// Renders args (after "-Q -r 8000") to a raw file and returns its samples.
Stereo render(std::vector<std::string> args, const RunOptions& options = {}) {
  std::vector<std::string> full{"-Q", "-r", std::to_string(RATE), "-o", "out.raw"};
  full.insert(full.end(), args.begin(), args.end());
  RunResult r = runPelorin(full, options);
  EXPECT_EQ(r.status, 0) << r.err;
  Stereo s = split(readFile(testDir() + "/out.raw"));
  EXPECT_EQ(s.left, s.right) << "a bell sounds the same in both ears";
  return s;
}

int sine(std::uint32_t phase) {
  int i = static_cast<int>(phase >> 16 & 16383);
  return static_cast<int>(std::sin(3.141592653589793 * i * 2 / 16384) * 524287.0);
}

std::uint32_t bellStep(double hz, int rate = RATE) {
  return static_cast<std::uint32_t>(static_cast<int>(hz / rate * 16384 * 65536));
}

// A lone bell from its strike at amp, its oscillator at phase: every phase is
// advanced before it is read, and the amplitude loses a twelfth and one more
// every twentieth of a second (and a frame), down to silence.
std::vector<std::int16_t> ringing(int amp, double hz, std::uint32_t phase, std::size_t frames, int rate = RATE) {
  std::vector<std::int16_t> out;
  const std::size_t hold = static_cast<std::size_t>(rate / 20 + 1);
  for (std::size_t f = 0; f < frames; ++f) {
    if (f > 0 && f % hold == 0 && amp > 0) amp = amp - amp / 12 - 1;
    if (amp != 0) phase += bellStep(hz, rate);
    out.push_back(static_cast<std::int16_t>((amp * sine(phase)) >> 16));
  }
  return out;
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& v, std::size_t from, std::size_t count) {
  if (from >= v.size()) return {};
  return std::vector<std::int16_t>(v.begin() + static_cast<long>(from),
                                   v.begin() + static_cast<long>(std::min(v.size(), from + count)));
}

std::size_t firstSound(const std::vector<std::int16_t>& v, std::size_t from = 0) {
  for (std::size_t f = from; f < v.size(); ++f)
    if (v[f] != 0) return f;
  return v.size();
}

bool silent(const std::vector<std::int16_t>& v) { return firstSound(v) == v.size(); }

// A bell at 50 % rings about 3.3 s at 8000 Hz; five seconds hold all of it.
constexpr std::size_t FIVE_SECONDS = 5 * RATE;

// ---- The opening bell ------------------------------------------------------

// A run that starts right on the bell's period opens with its strike; one
// that starts inside it, or a day of one period, stays silent.
TEST(OpeningBell, RingsOnlyWhenTheRunStartsOnItsPeriod) {
  const std::string seq = fixture("bell-open.seq");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string frozen;
    bool rings;
  } cases[] = {
      {"-S", {"-S", "-L", "00:00:05", seq}, "", true},
      // Sixty times as fast, the slot turns off 0.5 s after the strike: the
      // bell rings out all the same.
      {"-q 60", {"-q", "60", "-L", "00:00:05", seq}, "", true},
      {"a live start at 10:00:00.000", {"-L", "00:00:05", seq}, "2026-12-22 10:00:00", true},
      {"a live start at 10:00:00.001", {"-L", "00:00:05", seq}, "2026-12-22 10:00:00.001", false},
      {"-i, its one period starting at the start", {"-S", "-L", "00:00:05", "-i", "bell+500/50"}, "", false},
      {"-i, live at midnight", {"-L", "00:00:05", "-i", "bell+500/50"}, "2026-12-22 00:00:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stereo s = render(c.args, c.frozen.empty() ? RunOptions{} : frozenAt(c.frozen));
    ASSERT_EQ(s.left.size(), FIVE_SECONDS);
    if (c.rings) {
      EXPECT_EQ(s.left, ringing(2048, 500, 0, FIVE_SECONDS));
      EXPECT_EQ(s.left.back(), 0) << "rung out";
    } else {
      EXPECT_TRUE(silent(s.left));
    }
  }
}

// The example night starts with a bell at 22:30, at the first millisecond of
// a run from its first time line. Its other voices fade in from 0 there, so
// the first block holds the bell alone.
TEST(OpeningBell, ExampleNightRingsItsFirstBell) {
  RunResult r = runPelorin({"-Q", "-S", "-L", "00:01:00", "-W", "-o", "night.wav", example("night.seq")});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult sox = runProgram({"sox", testDir() + "/night.wav", "-t", "raw", "-e", "signed", "-b", "16", "-L",
                              testDir() + "/night.raw"});
  ASSERT_EQ(sox.status, 0) << sox.err;
  std::string raw = readFile(testDir() + "/night.raw");
  ASSERT_EQ(raw.size(), 60u * 44100 * 4);
  const std::size_t block = 4096;  // frames of a block at 44100 Hz
  std::vector<std::int16_t> left, right;
  for (std::size_t f = 0; f < block; ++f) {
    auto bytes = reinterpret_cast<const unsigned char*>(raw.data() + 4 * f);
    left.push_back(static_cast<std::int16_t>(bytes[0] | bytes[1] << 8));
    right.push_back(static_cast<std::int16_t>(bytes[2] | bytes[3] << 8));
  }
  std::vector<std::int16_t> bell = ringing(819, 432, 0, block, 44100);  // dusk's bell+432/20
  EXPECT_EQ(left, bell);
  EXPECT_EQ(right, bell);
}

// ---- Striking again --------------------------------------------------------

TEST(Restrike, BellStruckAfterDyingAwayStartsFromPhaseZero) {
  Stereo s = render({"-S", "-L", "00:00:30", fixture("bell-restrike.seq")});
  std::size_t gap = firstSound(s.left, 10 * RATE);  // long after the first bell died away
  ASSERT_LT(gap, s.left.size());
  EXPECT_EQ(gap % BLOCK, 0u) << "struck at a block boundary";
  EXPECT_GE(gap, 20u * RATE);
  EXPECT_EQ(slice(s.left, gap, FIVE_SECONDS), ringing(2048, 432, 0, FIVE_SECONDS));
}

TEST(Restrike, BellStruckWhileRingingRunsOnFromItsPhase) {
  Stereo s = render({"-S", "-L", "00:00:10", fixture("bell-ringing.seq")});
  const std::size_t strike = 32 * BLOCK;  // the first block at or after 2 s of 64 ms blocks
  EXPECT_EQ(slice(s.left, 0, strike), ringing(2048, 432, 0, strike));
  std::uint32_t phase = bellStep(432) * static_cast<std::uint32_t>(strike);
  EXPECT_EQ(slice(s.left, strike, FIVE_SECONDS), ringing(2048, 432, phase, FIVE_SECONDS));
}

// ---- Ringing out -----------------------------------------------------------

TEST(RingOut, BellHeardToItsEndThoughItsSlotTurnsOff) {
  // The bell comes out of silence halfway through its transition, at
  // 10:00:01.5, and its slot turns off at 10:00:02. From 09:59:59 in 64 ms
  // blocks it strikes in the 41st block, and its slot is off from the 48th.
  Stereo s = render({"-L", "00:00:08", fixture("bell-cut.seq")}, frozenAt("2026-12-22 09:59:59"));
  const std::size_t strike = 40 * BLOCK;
  EXPECT_EQ(firstSound(s.left), strike);
  EXPECT_EQ(slice(s.left, strike, FIVE_SECONDS), ringing(1638, 600, 0, FIVE_SECONDS));
}

}  // namespace
}  // namespace pelorin::e2e
