// Bells as a listener meets them, on the exact samples of whole runs at 8000 Hz:
// the opening bell of a run, a bell struck again, and a bell ringing out after
// its slot has turned off. Every render is made serially and on two and three
// worker threads, to the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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
  std::string err;  // standard error of the serial run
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

// Runs pelorin with args on one thread and then on two and three workers,
// each writing the file out; every run must say and write the same. Returns
// the serial run's file and standard error.
RunResult renderOnEveryPath(const std::vector<std::string>& args, RunOptions options, const std::string& out) {
  std::string path = testDir() + "/" + out;
  options.env = {"PELORIN_THREADS=1"};
  RunResult serial = runPelorin(args, options);
  EXPECT_EQ(serial.status, 0) << serial.err;
  serial.out = readFile(path);
  for (int workers : {2, 3}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    std::remove(path.c_str());
    options.env = {"PELORIN_THREADS=" + std::to_string(workers)};
    RunResult parallel = runPelorin(args, options);
    EXPECT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.err, serial.err);
    EXPECT_TRUE(readFile(path) == serial.out) << "the parallel render differs";
  }
  return serial;
}

// Renders args (after "-r 8000", and "-Q" when quiet) to a raw file and
// returns its samples.
Stereo render(std::vector<std::string> args, const RunOptions& options = {}, bool quiet = true) {
  std::vector<std::string> full{"-r", std::to_string(RATE), "-o", "out.raw"};
  if (quiet) full.insert(full.begin(), "-Q");
  full.insert(full.end(), args.begin(), args.end());
  RunResult r = renderOnEveryPath(full, options, "out.raw");
  Stereo s = split(r.out);
  s.err = r.err;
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
// every twentieth of a second (and a frame), down to silence (or, from a
// negative strike, to -12 for ever).
std::vector<std::int16_t> ringing(int amp, double hz, std::uint32_t phase, std::size_t frames, int rate = RATE) {
  std::vector<std::int16_t> out;
  const std::size_t hold = static_cast<std::size_t>(rate / 20 + 1);
  for (std::size_t f = 0; f < frames; ++f) {
    if (f > 0 && f % hold == 0 && amp != 0) amp = amp - amp / 12 - 1;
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
// that starts inside it, or a day of one period, stays silent, wherever the
// ring's walk to its period begins.
TEST(OpeningBell, RingsOnlyWhenTheRunStartsOnItsPeriod) {
  const std::string seq = fixture("bell-open.seq");
  const std::string later = fixture("bell-open-later.seq");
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
      // The opening search walks from the silent first line into the bell's
      // period: that is no entry, and only a start on its first millisecond strikes.
      {"after a first line, at 10:00:00.000", {"-L", "00:00:05", later}, "2026-12-22 10:00:00", true},
      {"after a first line, at 10:00:00.001", {"-L", "00:00:05", later}, "2026-12-22 10:00:00.001", false},
      {"after a first line, at 10:00:10", {"-L", "00:00:05", later}, "2026-12-22 10:00:10", false},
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
  renderOnEveryPath({"-Q", "-S", "-L", "00:01:00", "-W", "-o", "night.wav", example("night.seq")}, {}, "night.wav");
  RunResult sox = runProgram(
      {"sox", testDir() + "/night.wav", "-t", "raw", "-e", "signed", "-b", "16", "-L", testDir() + "/night.raw"});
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

// A bell from its strike at amp and phase 0, struck again at the block that
// starts at frame strike while it still rings: the old ring sounds on, its
// oscillator turning, up to the first frame of that block whose phase lies in
// the other half of the cycle than the frame before it (a zero of the sine),
// or to the next block when none of its frames does; there the new strike
// takes over with a fresh countdown. struck_at: the frame it took over.
std::vector<std::int16_t> ringingRestruck(int amp, double hz, std::size_t strike, int strike_amp, std::size_t frames,
                                          std::size_t& struck_at) {
  std::vector<std::int16_t> out;
  const std::size_t hold = RATE / 20 + 1;
  std::size_t held = hold;
  std::uint32_t phase = 0;
  struck_at = frames;
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint32_t next = phase + bellStep(hz);
    bool waiting = f >= strike && struck_at == frames;
    if (waiting && (((next ^ phase) & (1u << 29)) || f == strike + BLOCK)) {
      amp = strike_amp;
      held = hold;
      struck_at = f;
    }
    if (held == 0) {
      if (amp != 0) amp = amp - amp / 12 - 1;
      held = hold;
    }
    if (amp != 0 || waiting) phase = next;
    out.push_back(static_cast<std::int16_t>((amp * sine(phase)) >> 16));
    --held;
  }
  return out;
}

// Struck again while it rings, a bell waits for a zero of its sine: no step
// from the decayed amplitude to the full one mid-cycle.
TEST(Restrike, BellStruckWhileRingingTakesItsStrikeAtTheNextZero) {
  const std::size_t strike = 32 * BLOCK;  // the first block at or after 2 s of 64 ms blocks
  struct Case {
    const char* what;
    const char* fixture;
    double hz;
    int amp;
    std::size_t struck_at;  // where the strike took over
  } cases[] = {
      {"a zero inside the block after the strike", "bell-ringing.seq", 432, 2048, strike + 4},
      {"no zero in that block: at the next block", "bell-ringing-slow.seq", 4, 2048, strike + BLOCK},
      {"at a negative amplitude, as at a positive one", "bell-ringing-negative.seq", 432, -2048, strike + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stereo s = render({"-S", "-L", "00:00:10", fixture(c.fixture)});
    std::size_t struck_at = 0;
    std::vector<std::int16_t> expected = ringingRestruck(c.amp, c.hz, strike, c.amp, s.left.size(), struck_at);
    EXPECT_EQ(struck_at, c.struck_at);
    EXPECT_EQ(slice(s.left, 0, strike), ringing(c.amp, c.hz, 0, strike)) << "the first strike as before";
    EXPECT_EQ(slice(s.left, strike, FIVE_SECONDS), slice(expected, strike, FIVE_SECONDS));
    // The old ring runs on to the strike: the samples before it are the decayed
    // bell's, not the new strike's.
    EXPECT_EQ(slice(s.left, strike, struck_at - strike),
              slice(ringing(c.amp, c.hz, 0, struck_at), strike, struck_at - strike));
  }
}

// ---- Ringing out -----------------------------------------------------------

// A bell whose slot turns off while it rings is heard to its end; the status
// line shows the slot off meanwhile. A negative bell, which never dies away,
// is still cut where its slot turns off.
TEST(RingOut, BellHeardToItsEndThoughItsSlotTurnsOff) {
  // bell-cut: the bell comes out of silence halfway through its transition,
  // at 10:00:01.5, and its slot turns off at 10:00:02. From 09:59:59 in 64 ms
  // blocks it strikes in the 41st block, and its slot is off from the 48th.
  // bell-preview: at -q 60 a block covers 3.84 s from 10:00; the bell strikes
  // at 10:01 in the 17th block and its slot is off at 10:01:30 from the 25th.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string frozen;
    std::size_t strike, off;  // first frames of the blocks struck and off
    int amp;
    double hz;
  } cases[] = {
      {"1x", {"-L", "00:00:08", fixture("bell-cut.seq")}, "2026-12-22 09:59:59", 40 * BLOCK, 47 * BLOCK, 1638, 600},
      {"-q 60", {"-q", "60", "-L", "00:00:07", fixture("bell-preview.seq")}, "", 16 * BLOCK, 24 * BLOCK, 2048, 500},
      {"a negative bell",
       {"-L", "00:00:08", fixture("bell-cut-negative.seq")},
       "2026-12-22 09:59:59",
       40 * BLOCK,
       47 * BLOCK,
       -1638,
       600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stereo s = render(c.args, c.frozen.empty() ? RunOptions{} : frozenAt(c.frozen));
    ASSERT_GT(s.left.size(), c.strike + FIVE_SECONDS);
    EXPECT_EQ(firstSound(s.left), c.strike);
    std::vector<std::int16_t> bell = ringing(c.amp, c.hz, 0, FIVE_SECONDS);
    if (c.amp > 0) {
      EXPECT_EQ(slice(s.left, c.strike, FIVE_SECONDS), bell);
      EXPECT_EQ(bell.back(), 0) << "rung out";
    } else {
      std::size_t heard = c.off - c.strike;
      EXPECT_EQ(slice(s.left, c.strike, heard), slice(bell, 0, heard));
      EXPECT_TRUE(silent(slice(s.left, c.off, s.left.size()))) << "cut where its slot turns off";
    }
  }
}

TEST(RingOut, StatusLineShowsTheSlotOffWhileTheBellRings) {
  Stereo s = render({"-L", "00:00:08", fixture("bell-cut.seq")}, frozenAt("2026-12-22 09:59:59"), false);
  // The line of 10:00:03 blanks the one before it, which showed the bell.
  EXPECT_NE(s.err.find("  10:00:02 bell+600.00/40.00\r  10:00:03 -" + std::string(16, ' ') + "\r"), std::string::npos)
      << s.err;
  const std::size_t at_03 = 4 * RATE;  // 10:00:03, four seconds into the run
  EXPECT_FALSE(silent(slice(s.left, at_03, BLOCK))) << "the bell still rings at 10:00:03";
}

}  // namespace
}  // namespace pelorin::e2e
