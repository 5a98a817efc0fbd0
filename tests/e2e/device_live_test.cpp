// Playing live, as users start it: no -S, no -q, the time of day from the
// clock (libfaketime starts it at a chosen instant, then it runs), the sound
// heard through a sound server of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "e2e/sound.h"

namespace pelorin::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// a until 12:00, b from then on: each fades through silence over the half
// minute on its side of 12:00, so the tones change at 12:00 exactly.
const std::string LIVE_SEQ = "a: 200+10/20\nb: 300+4/20\n11:00 a\n12:00 b\n13:00 a\n";

// Options that play on the server with the clock started at when.
RunOptions liveFrom(const SoundServer& sound, const std::string& when) {
  RunOptions options = sound.runOptions();
  options.frozen_at = "@" + when;
  return options;
}

// The times of day that the status lines showed, in order: the pieces that
// a carriage return ends (the period displays end in newlines).
std::vector<std::string> statusTimes(const std::string& shown) {
  std::vector<std::string> times;
  std::regex status("  ([0-9]{2}:[0-9]{2}:[0-9]{2}) .*");
  std::size_t begin = 0;
  for (std::size_t end = 0; end < shown.size(); ++end) {
    if (shown[end] != '\r' && shown[end] != '\n') continue;
    std::string piece = shown.substr(begin, end - begin);
    std::smatch found;
    if (shown[end] == '\r' && std::regex_match(piece, found, status)) times.push_back(found[1]);
    begin = end + 1;
  }
  return times;
}

int secondsOf(const std::string& hms) {
  return std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(3, 2)) * 60 + std::stoi(hms.substr(6, 2));
}

TEST(DeviceLive, TenSecondsAcrossAPeriodChangeKeepTheTimeOfDay) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::string seq = writeFile("live.seq", LIVE_SEQ);
  TerminalOptions tty;
  tty.run = liveFrom(sound, "2026-12-22 11:59:55");
  std::size_t from = sound.framesRecorded();
  Clock::time_point start = Clock::now();
  RunResult played = runOnTerminal({"-L", "0:0:10", seq}, tty);
  double wall = secondsSince(start);
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_NEAR(wall, 10.0, 0.7);
  // The status line's time goes with the clock, from 11:59:55 on: refreshed
  // every two seconds of sound, and last where the run ended, ten seconds on.
  std::vector<std::string> times = statusTimes(played.err);
  ASSERT_GE(times.size(), 2u) << played.err;
  EXPECT_EQ(times.front(), "11:59:55");
  int advance = secondsOf(times.back()) - secondsOf(times.front());
  EXPECT_GE(advance, 9) << times.back();
  EXPECT_LE(advance, 11) << times.back();
  EXPECT_NE(played.err.find("* 12:00:00 300.00+4.00"), std::string::npos) << played.err;

  std::vector<std::int16_t> heard = sound.stopRecording();
  Span span = soundingSpan(heard, from);
  ASSERT_TRUE(span.any);
  EXPECT_NEAR(static_cast<double>(span.last - span.first + 1) / 44100, 10.0, 0.05);
  // The left ear hears 205 Hz until 12:00, 302 Hz from then on: five
  // seconds into the sound. Where the stronger of the two changes, in
  // windows of 50 ms, 10 ms apart:
  const std::size_t window = 2205;
  std::size_t change = 0;
  for (std::size_t at = span.first + 3 * 44100; at < span.first + 7 * 44100; at += 441) {
    if (levelAt(heard, at, window, 0, 302.0) > levelAt(heard, at, window, 0, 205.0)) {
      change = at + window / 2;
      break;
    }
  }
  ASSERT_NE(change, 0u);
  double moment = static_cast<double>(change - span.first) / 44100;
  EXPECT_NEAR(moment, 5.0, 0.3);
  EXPECT_GT(levelAt(heard, span.first + 44100 * 4, 4410, 0, 205.0),
            100 * levelAt(heard, span.first + 44100 * 4, 4410, 0, 302.0));
  EXPECT_GT(levelAt(heard, span.first + 44100 * 6, 4410, 0, 302.0),
            100 * levelAt(heard, span.first + 44100 * 6, 4410, 0, 205.0));
}

// -E live ends where the sequence does: started three seconds before its
// last time line, it plays three seconds.
TEST(DeviceLive, MinusEEndsAtTheLastTimeLine) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::string seq = writeFile("steady.seq", "a: 200+10/20\n11:00 a\n13:00 a\n");
  TerminalOptions tty;
  tty.run = liveFrom(sound, "2026-12-22 12:59:57");
  std::size_t from = sound.framesRecorded();
  RunResult played = runOnTerminal({"-E", seq}, tty);
  EXPECT_EQ(played.status, 0) << played.err;
  std::vector<std::string> times = statusTimes(played.err);
  ASSERT_FALSE(times.empty()) << played.err;
  EXPECT_EQ(times.front(), "12:59:57");
  EXPECT_EQ(times.back(), "12:59:59");
  Span span = soundingSpan(sound.stopRecording(), from);
  ASSERT_TRUE(span.any);
  EXPECT_NEAR(static_cast<double>(span.last - span.first + 1) / 44100, 3.0, 0.05);
}

// A live start in the silence before the sound says until when, and the
// sound comes then: three seconds after the start.
TEST(DeviceLive, TheSilentStartLineIsFollowedBySoundAtTheTimeItNames) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::string seq = writeFile("evening.seq", "a: 200+10/20\noff: -\n11:00 off\n12:00 a\n13:00 off\n");
  TerminalOptions tty;
  tty.run = liveFrom(sound, "2026-12-22 11:59:57");
  std::size_t from = sound.framesRecorded();
  RunResult played = runOnTerminal({"-L", "0:0:5", seq}, tty);
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_NE(played.err.find("  Silent until 12:00:00 (-S plays from the first time line)\n"), std::string::npos)
      << played.err;
  Span span = soundingSpan(sound.stopRecording(), from);
  ASSERT_TRUE(span.any);
  EXPECT_NEAR(static_cast<double>(span.first - from) / 44100, 3.0, 0.3);
}

// At the lowest rate the whole length is heard before the run ends, not cut
// by what a rate converter holds back.
TEST(DeviceLive, TheLowestRatePlaysItsWholeLength) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::size_t from = sound.framesRecorded();
  Clock::time_point start = Clock::now();
  RunResult played = runPelorin({"-Q", "-L", "0:0:3", "-r", "10", "-i", "pink/40"}, sound.runOptions());
  double wall = secondsSince(start);
  EXPECT_EQ(played.status, 0) << played.err;
  std::size_t ended = sound.framesRecorded();
  Span span = soundingSpan(sound.stopRecording(), from);
  ASSERT_TRUE(span.any);
  // Ten frames a second, the first and the last silent in their fades.
  EXPECT_GT(static_cast<double>(span.last - span.first + 1) / 44100, 2.7);
  EXPECT_LT(span.last, ended) << "the last sound came before the run ended";
  EXPECT_GE(wall, 3.0);
}

}  // namespace
}  // namespace pelorin::e2e
