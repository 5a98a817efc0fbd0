// Every bundled example, started as its own comment starts it, does what the
// comment says at its start and rings its bells when the comment says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

constexpr int RATE = 4000;                   // enough for every bell of the examples (up to 660 Hz)
constexpr int WINDOW = RATE / 20;            // 50 ms
constexpr double STRUCK = 1000;              // a bell of 10 % opens at about 3300 in its first window
constexpr double QUIET = 500;                // and has fallen below this within two seconds
constexpr int OPENING_LIMIT = 33;            // -60 dBFS of 16-bit full scale
constexpr int OPENING_FRAMES = 44100 / 100;  // the first 10 ms at the rate of the comment's commands

struct Bell {
  double hz;
  double at_s;  // seconds from the run's start
};

struct Start {
  const char* command;  // as the comment gives it, the session's name last
  const char* clock;    // the clock for a live start; for -S any clock does
  bool opens_with_sound;
  std::vector<Bell> bells;
  const char* length = nullptr;  // for a command without -E, how much of it to hear
};

struct Example {
  const char* file;
  std::vector<Start> starts;
};

constexpr double MIN = 60, HOUR = 3600;
// A session from NOW runs the same from any clock: these start ten minutes
// before midnight, so that every one of them crosses it.
constexpr char LATE[] = "2026-12-22 23:50:00";

const std::vector<Example>& examples() {
  static const std::vector<Example> table = {
      {"after-work.seq",
       {{"pelorin -E after-work.seq", LATE, false, {}},
        {"pelorin -S -E -W -o after-work.wav after-work.seq", LATE, false, {}}}},
      {"deep-work.seq",
       {{"pelorin -E deep-work.seq", LATE, false, {{432, HOUR}}},
        {"pelorin -S -E -W -o deep-work.wav deep-work.seq", LATE, false, {{432, HOUR}}}}},
      {"focus.seq",
       {{"pelorin -E focus.seq", LATE, false, {}}, {"pelorin -S -E -W -o focus.wav focus.seq", LATE, false, {}}}},
      {"headphones-off.seq",
       {{"pelorin -E headphones-off.seq", LATE, false, {}},
        {"pelorin -S -E -W -o headphones-off.wav headphones-off.seq", LATE, false, {}}}},
      {"meditation.seq",
       {{"pelorin -E meditation.seq", LATE, false, {{396, 34 * MIN}}},
        {"pelorin -S -E -W -o meditation.wav meditation.seq", LATE, false, {{396, 34 * MIN}}}}},
      // Started at bedtime it waits for 06:30; -S starts there.
      {"morning.seq",
       {{"pelorin -E morning.seq", "2026-12-22 23:00:00", false, {{528, 8 * HOUR}}},
        {"pelorin -S -E -W -o morning.wav morning.seq", LATE, false, {{528, 30 * MIN}}}}},
      // -S opens with the dusk bell; live from 22:00 both bells ring, from
      // 23:00 (the comment's later start) only the morning one, and the run
      // joins the night where the clock stands.
      {"night.seq",
       {{"pelorin -S -E -o night.opus night.seq", LATE, true, {{432, 0}, {528, 7.5 * HOUR}}},
        {"pelorin night.seq", "2026-12-22 22:00:00", false, {{432, 30 * MIN}, {528, 8 * HOUR}}, "08:30:00"},
        {"pelorin night.seq", "2026-12-22 23:00:00", true, {{528, 7 * HOUR}}, "07:30:00"}}},
      {"power-nap.seq",
       {{"pelorin -E power-nap.seq", LATE, false, {{528, 25 * MIN}}},
        {"pelorin -S -E -W -o nap.wav power-nap.seq", LATE, false, {{528, 25 * MIN}}}}},
      {"rain.seq",
       {{"pelorin -E rain.seq", LATE, false, {}}, {"pelorin -S -E -W -o rain.wav rain.seq", LATE, false, {}}}},
      {"sleep-cycles.seq",
       {{"pelorin -E sleep-cycles.seq", "2026-12-22 22:00:00", false, {{528, 8.5 * HOUR}}},
        {"pelorin -S -E -o night.opus sleep-cycles.seq", LATE, false, {{528, 8 * HOUR}}}}},
      {"sleep-timer.seq", {{"pelorin -E sleep-timer.seq", LATE, false, {}}}},
      {"speaker-focus.seq",
       {{"pelorin -S -E speaker-focus.seq", LATE, false, {{528, 40 * MIN}, {528, 80 * MIN}}},
        {"pelorin -E speaker-focus.seq", "2026-12-22 14:00:00", false, {{528, 40 * MIN}, {528, 80 * MIN}}}}},
      {"study.seq",
       {{"pelorin -E study.seq", LATE, false, {{660, 25 * MIN}, {660, 55 * MIN}, {660, 85 * MIN}, {660, 115 * MIN}}},
        {"pelorin -S -E -W -o study.wav study.seq",
         LATE,
         false,
         {{660, 25 * MIN}, {660, 55 * MIN}, {660, 85 * MIN}, {660, 115 * MIN}}}}},
      {"wind-down.seq",
       {{"pelorin -S -E -W -o evening.wav wind-down.seq", LATE, false, {}},
        {"pelorin -E wind-down.seq", "2026-12-22 21:00:00", false, {}}}},
  };
  return table;
}

// The words of a command after "pelorin" and before the session's name.
std::vector<std::string> optionsOf(const std::string& command) {
  std::vector<std::string> words;
  std::size_t at = command.find(' ') + 1;
  for (;;) {
    std::size_t end = command.find(' ', at);
    if (end == std::string::npos) break;  // the last word is the session
    words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool has(const std::vector<std::string>& words, const std::string& word) {
  for (const std::string& w : words)
    if (w == word) return true;
  return false;
}

// The command's own clock: a live start at its time, -S from any.
RunOptions clockOf(const Start& s) { return frozenAt(s.clock); }

// The largest of the first 10 ms of the left and right samples of the run as
// the command starts it, at its own rate: its output swapped for a WAV.
int openingPeak(const std::string& seq, const Start& s) {
  std::vector<std::string> args{"-Q", "-L", "00:00:01", "-W", "-o", "opening.wav"};
  if (has(optionsOf(s.command), "-S")) args.push_back("-S");
  args.push_back(seq);
  RunResult r = runPelorin(args, clockOf(s));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::int16_t> samples = samples16(readFile(testDir() + "/opening.wav").substr(44));
  int peak = 0;
  for (std::size_t i = 0; i < samples.size() && i < 2 * OPENING_FRAMES; ++i)
    peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

// One window's cosine and sine at a frequency, to measure its level.
struct Probe {
  double hz;
  std::vector<double> cos, sin;
};

Probe probe(double hz) {
  Probe p{hz, {}, {}};
  for (int i = 0; i < WINDOW; ++i) {
    p.cos.push_back(std::cos(2 * M_PI * hz * i / RATE));
    p.sin.push_back(std::sin(2 * M_PI * hz * i / RATE));
  }
  return p;
}

// The level of the probe's frequency in one window of samples (the amplitude of a sine).
double levelAt(const std::vector<double>& left, const Probe& p) {
  double c = 0, s = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    c += left[i] * p.cos[i];
    s += left[i] * p.sin[i];
  }
  return 2 * std::hypot(c, s) / static_cast<double>(left.size());
}

// The bells of the whole run, as the command starts it at RATE onto a pipe:
// each the window where the level of its frequency first passes STRUCK after
// having been below QUIET.
std::vector<Bell> bellsHeard(const std::string& seq, const Start& s, const std::vector<double>& frequencies) {
  std::vector<std::string> args{"-Q", "-r", std::to_string(RATE), "-O"};
  for (const std::string& w : optionsOf(s.command))
    if (w == "-S" || w == "-E") args.push_back(w);
  if (s.length) args.insert(args.end(), {"-L", s.length});
  args.push_back(seq);
  int out[2];
  if (pipe(out) != 0) return {};
  RunOptions options = clockOf(s);
  pid_t pid = startPelorin(args, out[1], 2, options);
  close(out[1]);
  std::vector<Probe> probes;
  for (double hz : frequencies) probes.push_back(probe(hz));
  std::vector<Bell> heard;
  std::vector<bool> ringing(frequencies.size(), false);
  std::vector<double> left;
  std::string pending;
  long long window = 0;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t frames = pending.size() / 4;
    for (std::size_t f = 0; f < frames; ++f) {
      auto at = [&](std::size_t byte) { return static_cast<unsigned char>(pending[byte]); };
      left.push_back(static_cast<std::int16_t>(at(4 * f) | at(4 * f + 1) << 8));
      if (left.size() < WINDOW) continue;
      for (std::size_t i = 0; i < frequencies.size(); ++i) {
        double level = levelAt(left, probes[i]);
        if (!ringing[i] && level > STRUCK) heard.push_back({frequencies[i], static_cast<double>(window) / 20});
        if (level > STRUCK) ringing[i] = true;
        if (level < QUIET) ringing[i] = false;
      }
      left.clear();
      ++window;
    }
    pending.erase(0, frames * 4);
  }
  close(out[0]);
  EXPECT_EQ(waitFor(pid, options), 0);
  return heard;
}

TEST(ExamplesKeepTheirWord, EveryBundledExampleIsInTheTable) {
  std::vector<std::string> listed;
  for (const Example& e : examples()) listed.push_back(e.file);
  EXPECT_EQ(bundledExamples(), listed);
}

// Each command of the table is one the example's comment gives.
TEST(ExamplesKeepTheirWord, TheCommandsAreTheComments) {
  for (const Example& e : examples()) {
    std::string text = readFile(example(e.file));
    for (const Start& s : e.starts)
      EXPECT_NE(text.find("#   " + std::string(s.command) + "\n"), std::string::npos) << s.command;
  }
}

// Started as its comment starts it, each session opens in silence (below -60
// dBFS for its first 10 ms) unless the comment says it opens with a sound.
TEST(ExamplesKeepTheirWord, EachOpensAsItsCommentSays) {
  for (const Example& e : examples()) {
    if (!PELORIN_SOUND_FILES && exampleHasBed(e.file)) continue;  // refused, as the bad-input tests show
    std::string seq = example(e.file);
    for (const Start& s : e.starts) {
      SCOPED_TRACE(testing::Message() << s.command << " at " << s.clock);
      int peak = openingPeak(seq, s);
      if (s.opens_with_sound)
        EXPECT_GE(peak, OPENING_LIMIT);
      else
        EXPECT_LT(peak, OPENING_LIMIT);
    }
  }
}

// Each bell rings within a second of the time its comment gives, and no bell
// rings that the comment does not give.
TEST(ExamplesKeepTheirWord, EachRingsItsBellsWhenItsCommentSays) {
  for (const Example& e : examples()) {
    std::vector<double> frequencies;
    for (const Start& s : e.starts)
      for (const Bell& b : s.bells)
        if (std::find(frequencies.begin(), frequencies.end(), b.hz) == frequencies.end()) frequencies.push_back(b.hz);
    if (frequencies.empty()) continue;
    std::string seq = example(e.file);
    for (const Start& s : e.starts) {
      SCOPED_TRACE(testing::Message() << s.command << " at " << s.clock);
      std::vector<Bell> heard = bellsHeard(seq, s, frequencies);
      ASSERT_EQ(heard.size(), s.bells.size());
      for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].hz, s.bells[i].hz) << "bell " << i;
        EXPECT_NEAR(heard[i].at_s, s.bells[i].at_s, 1.0) << "bell " << i;
      }
    }
  }
}

}  // namespace
}  // namespace pelorin::e2e
