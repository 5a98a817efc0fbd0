// A live run on the sound device as a user has one at night, in a shell on a
// terminal (tmux), the clock started by libfaketime and running, the sound
// recorded from a sound server of the test's own: the keys, the ways out,
// and the time of day kept through a pause, a stopped process and a sound
// server that goes away and comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"
#include "e2e/sound.h"

namespace pelorin::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

constexpr std::size_t RATE = 44100;

std::size_t framesOf(double seconds) { return static_cast<std::size_t>(seconds * RATE); }

// a until 12:00, b from then on: the left ear hears 205 Hz, then 302 Hz, the
// change at 12:00:00 exactly.
const std::string LIVE_SEQ = "a: 200+10/20\nb: 300+4/20\n11:00 a\n12:00 b\n13:00 a\n";

// Where the left ear's stronger tone changes from 205 Hz to 302 Hz, in
// windows of 50 ms, 10 ms apart, from frame from on; 0 when it does not.
std::size_t changeAt(const std::vector<std::int16_t>& heard, std::size_t from) {
  const std::size_t window = 2205;
  for (std::size_t at = from; (at + window) * 2 < heard.size(); at += 441)
    if (levelAt(heard, at, window, 0, 302.0) > levelAt(heard, at, window, 0, 205.0)) return at + window / 2;
  return 0;
}

// Where changeAt finds the change in the -O render of the same command from
// when, in seconds from its start: the moment the heard change must come,
// counted from the first frame heard.
double changeInMinusO(const std::vector<std::string>& args, const std::string& when) {
  std::vector<std::int16_t> rendered = samples16(runPelorin(join({"-O"}, args), frozenAt(when)).out);
  return static_cast<double>(changeAt(rendered, 0)) / RATE;
}

// The shell runs pelorin's command line, with the terminal's modes taken
// before it; once the run has ended, the shell writes its status and the
// modes after it into the test's folder.
struct Session {
  SoundServer sound;
  Terminal term;
  std::string dir = testDir();
  pid_t pid = 0;

  bool start(bool rewinds = false) {
    sound.rewinds = rewinds;
    return sound.start() && term.start(sound.env);
  }

  // Types the line and waits for pelorin to run; false when it does not.
  bool run(const std::string& line) {
    for (const char* name : {"/status", "/before", "/after"}) unlink((dir + name).c_str());
    term.type("stty -g > " + dir + "/before; " + line);
    term.press("Enter");
    auto until = Clock::now() + std::chrono::seconds(5);
    while ((pid = term.foreground()) == 0 || readFile("/proc/" + std::to_string(pid) + "/comm") != "pelorin\n") {
      if (Clock::now() > until) return false;
      sleepFor(0.002);
    }
    return true;
  }

  // Types the line and waits for its sound: the first frame heard, 0 when
  // the run did not start or nothing sounded.
  std::size_t runUntilHeard(const std::string& line) {
    std::size_t from = sound.framesRecorded();
    return run(line) ? sound.waitForSound(from) : 0;
  }

  // Waits up to seconds for the run to end; the seconds it took, or -1.
  double ended(double seconds = 10) {
    Clock::time_point from = Clock::now();
    while (kill(pid, 0) == 0 && readFile("/proc/" + std::to_string(pid) + "/comm") == "pelorin\n") {
      if (secondsSince(from) > seconds) return -1;
      sleepFor(0.002);
    }
    return secondsSince(from);
  }

  // After the end: the run's status as the shell saw it, -1 when none came.
  int status() {
    for (const std::string& path : clockObjectsOf(pid)) unlink(path.c_str());
    term.type("echo $? > " + dir + "/status; stty -g > " + dir + "/after");
    term.press("Enter");
    auto until = Clock::now() + std::chrono::seconds(5);
    while (readFile(dir + "/after").empty() || readFile(dir + "/status").empty()) {
      if (Clock::now() > until) return -1;
      sleepFor(0.005);
    }
    return std::stoi(readFile(dir + "/status"));
  }

  bool modesKept() const {
    std::string before = readFile(dir + "/before");
    return !before.empty() && before == readFile(dir + "/after");
  }
};

// The first 5 ms of the sound from frame at on, against the level of the
// 100 ms after its fade, in dB: a linear fade-in of 30 ms heard whole is
// 20.2 to 20.6 dB below on a 1 kHz tone whatever its phase (on a 100 Hz tone,
// 18.6 to 23.4 dB).
double onsetBelowSteady(const std::vector<std::int16_t>& heard, std::size_t at) {
  double onset = rmsOf(heard, at, RATE * 5 / 1000);
  double steady = rmsOf(heard, at + RATE * 60 / 1000, RATE / 10);
  return 20 * std::log10(steady / std::max(onset, 1e-9));
}

// Space pauses: the recording is silent during the pause, its edges are
// faded, and after p resumes the run is back on the wall clock: the change
// of tones at 12:00:00 is heard seven seconds after the start, as without
// the pause (twelve without the clock kept). q in a second pause ends the
// run with 0, no sound after it; nothing typed is echoed or reaches the
// shell, and the modes are back.
TEST(DeviceKeys, APauseIsSilentAndTheRunComesBackOnTheWallClock) {
  SKIP_WITHOUT_SOUND();
  Session s;
  ASSERT_TRUE(s.start());
  std::string seq = writeFile("live.seq", LIVE_SEQ);
  std::size_t first = s.runUntilHeard(livePelorinLine({"-L", "0:1:00", seq}, "2026-12-22 11:59:53"));
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(1.5)));
  s.term.type(" ");
  EXPECT_TRUE(s.term.waitForScreen("  paused  ", 1)) << s.term.screen();
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(6.5)));
  s.term.type("Zp");
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(8.5)));
  s.term.type(" ");
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(9.3)));
  s.term.type("q");
  double took = s.ended();
  std::string shown = s.term.screen();
  EXPECT_EQ(s.status(), 0);
  std::cout << "q: status 0 after " << took << " s\n";
  EXPECT_TRUE(s.modesKept());
  EXPECT_EQ(shown.find('Z', shown.find("Playing")), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 1), "$") << "what was typed reached the shell:\n" << shown;

  std::vector<std::int16_t> heard = s.sound.stopRecording();
  for (std::size_t f = first + framesOf(2.0); f < first + framesOf(6.4); ++f)
    ASSERT_TRUE(heard[f * 2] == 0 && heard[f * 2 + 1] == 0)
        << "sound during the pause, " << (f - first) << " frames in";
  EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
  Span span = soundingSpan(heard, first + framesOf(6.4));
  ASSERT_TRUE(span.any);
  std::size_t change = changeAt(heard, span.first);
  ASSERT_NE(change, 0u);
  EXPECT_NEAR(static_cast<double>(change - first) / RATE, changeInMinusO({"-L", "0:0:10", seq}, "2026-12-22 11:59:53"),
              0.1);
  // The second pause fades out, and nothing sounds after it.
  EXPECT_LT(span.last, first + framesOf(8.5 + 0.5));
  EXPECT_LT(rmsOf(heard, span.last + 1 - RATE * 5 / 1000, RATE * 5 / 1000),
            rmsOf(heard, span.last - RATE / 10, RATE / 10) / 2);
}

// + three times raises the level by 3 dB; m mutes, and m again brings it back.
TEST(DeviceKeys, PlusRaisesByOneDecibelAndMMutes) {
  SKIP_WITHOUT_SOUND();
  Session s;
  ASSERT_TRUE(s.start());
  std::size_t first = s.runUntilHeard(livePelorinLine({"-L", "0:0:30", "-i", "200+0/20"}, "2026-12-22 12:00:00"));
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(2.2)));
  s.term.type("+=0");
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(4.2)));
  s.term.type("m");
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(5.7)));
  s.term.type("m");
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(7.5)));
  s.term.type("q");
  EXPECT_GE(s.ended(), 0);
  EXPECT_EQ(s.status(), 0);
  EXPECT_TRUE(s.modesKept());
  std::vector<std::int16_t> heard = s.sound.stopRecording();
  double before = rmsOf(heard, first + framesOf(1), RATE);
  double raised = rmsOf(heard, first + framesOf(3), RATE);
  double back = rmsOf(heard, first + framesOf(6.5), RATE / 2);
  EXPECT_NEAR(20 * std::log10(raised / before), 3.0, 0.1);
  EXPECT_NEAR(20 * std::log10(back / before), 3.0, 0.1);
  EXPECT_EQ(rmsOf(heard, first + framesOf(5.0), RATE / 2), 0.0) << "m mutes";
  EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
}

// Every way out puts the terminal's modes back: Ctrl-C, SIGTERM, Ctrl-Z
// (seen from the shell while the run is stopped) and fg, then q. The sound
// fades in at the start and again after fg, the whole ramp heard: its first
// 5 ms are 20 dB below the steady level, on a sound server that loses the
// first milliseconds of a stream as a desktop's does. A 1 kHz tone at 5 %
// steps by 233 at most from sample to sample, below -40 dBFS.
TEST(DeviceKeys, EveryWayOutPutsTheModesBack) {
  SKIP_WITHOUT_SOUND();
  Session s;
  ASSERT_TRUE(s.start(true));
  const std::string line = livePelorinLine({"-L", "0:0:30", "-i", "1000+0/5"}, "2026-12-22 12:00:00");
  struct Way {
    std::string name;
    int status;
  };
  for (const Way& way : {Way{"Ctrl-C", 128 + SIGINT}, Way{"SIGTERM", 128 + SIGTERM}, Way{"Ctrl-Z, fg, q", 0}}) {
    SCOPED_TRACE(way.name);
    std::size_t first = s.runUntilHeard(line);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(1)));
    Clock::time_point asked = Clock::now();
    std::size_t resumed = 0;
    if (way.name == "Ctrl-C") {
      s.term.press("C-c");
    } else if (way.name == "SIGTERM") {
      kill(s.pid, SIGTERM);
    } else {
      s.term.press("C-z");
      ASSERT_TRUE(s.term.waitForScreen("Stopped", 1)) << s.term.screen();
      std::cout << "Ctrl-Z: stopped after " << secondsSince(asked) << " s\n";
      s.term.type("stty -g > " + s.dir + "/stopped");
      s.term.press("Enter");
      sleepFor(0.5);
      EXPECT_EQ(readFile(s.dir + "/stopped"), readFile(s.dir + "/before")) << "the modes while stopped";
      std::size_t before_fg = s.sound.framesRecorded();
      s.term.type("fg");
      s.term.press("Enter");
      resumed = s.sound.waitForSound(before_fg);
      ASSERT_NE(resumed, 0u);
      ASSERT_TRUE(s.sound.waitForFrames(resumed + framesOf(1)));
      s.term.type("q");
    }
    double took = s.ended();
    EXPECT_GE(took, 0);
    EXPECT_EQ(s.status(), way.status) << s.term.screen();
    std::cout << way.name << ": status " << way.status << " after " << took << " s\n";
    EXPECT_TRUE(s.modesKept());
    std::vector<std::int16_t> heard = s.sound.stopRecording();
    EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
    EXPECT_GE(onsetBelowSteady(heard, first), 20.0) << "the fade-in at the start";
    if (resumed) {
      EXPECT_GE(onsetBelowSteady(heard, resumed), 20.0) << "the fade-in after fg";
    }
    ASSERT_TRUE(s.sound.startRecorder());  // a new recording for the next way out
  }
}

// Paused by the key, then stopped by Ctrl-Z and brought back by fg: the
// device waits on the keys and on the signals alone, and after fg the keys
// are taken up again: space resumes the sound, with its fade-in, and q ends
// the run with 0.
TEST(DeviceKeys, AfterCtrlZAndFgAPausedRunTakesItsKeysAgain) {
  SKIP_WITHOUT_SOUND();
  Session s;
  ASSERT_TRUE(s.start());
  std::size_t first = s.runUntilHeard(livePelorinLine({"-L", "0:0:30", "-i", "1000+0/5"}, "2026-12-22 12:00:00"));
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(s.sound.waitForFrames(first + framesOf(1)));
  s.term.type(" ");
  ASSERT_TRUE(s.term.waitForScreen("  paused  ", 1)) << s.term.screen();
  sleepFor(0.5);
  s.term.press("C-z");
  ASSERT_TRUE(s.term.waitForScreen("Stopped", 2)) << s.term.screen();
  s.term.type("fg");
  s.term.press("Enter");
  sleepFor(1);
  std::size_t before_space = s.sound.framesRecorded();
  s.term.type(" ");
  std::size_t resumed = s.sound.waitForSound(before_space);
  ASSERT_NE(resumed, 0u) << "space after fg did not resume:\n" << s.term.screen();
  ASSERT_TRUE(s.sound.waitForFrames(resumed + framesOf(1)));
  s.term.type("q");
  EXPECT_GE(s.ended(), 0);
  EXPECT_EQ(s.status(), 0) << s.term.screen();
  EXPECT_TRUE(s.modesKept());
  std::vector<std::int16_t> heard = s.sound.stopRecording();
  EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
  EXPECT_GE(onsetBelowSteady(heard, resumed), 20.0) << "the fade-in after the pause";
}

// The times of day that the status lines on the screen show, in order.
std::vector<std::string> statusTimes(const std::string& shown) {
  std::vector<std::string> times;
  std::regex status("  ([0-9]{2}:[0-9]{2}:[0-9]{2}) ");
  for (std::sregex_iterator at(shown.begin(), shown.end(), status), end; at != end; ++at) times.push_back((*at)[1]);
  return times;
}

int secondsOf(const std::string& hms) {
  return std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(3, 2)) * 60 + std::stoi(hms.substr(6, 2));
}

// Stopped for 30 s from outside (not as a shell's job, which the shell would
// leave in the background), the run goes on where the wall clock is: 2 s
// after SIGCONT the status line shows the time of day, the sound fades in
// from silence, the change of tones at 12:00:00 is heard 40 s after the
// start, and the 45 s of -L end 45 s after the start.
TEST(DeviceKeys, ThirtySecondsOfSigstopAndTheRunIsOnTheWallClock) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::string seq = writeFile("live.seq", LIVE_SEQ);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string shown;
  std::mutex shown_lock;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) {
      std::lock_guard hold(shown_lock);
      shown.append(chunk, static_cast<std::size_t>(n));
    }
  });
  RunOptions options = sound.runOptions();
  options.frozen_at = "@2026-12-22 11:59:20";
  int out = open("/dev/null", O_WRONLY);
  std::size_t from = sound.framesRecorded();
  Clock::time_point started = Clock::now();
  pid_t pid = startPelorin({"-L", "0:0:45", seq}, out, slave, options);
  close(out);
  close(slave);
  std::size_t first = sound.waitForSound(from);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(sound.waitForFrames(first + framesOf(5)));
  kill(pid, SIGSTOP);
  sleepFor(30);
  std::size_t stopped_at = sound.framesRecorded();
  kill(pid, SIGCONT);
  sleepFor(2);
  double wall = secondsSince(started);
  std::vector<std::string> times;
  {
    std::lock_guard hold(shown_lock);
    times = statusTimes(shown);
  }
  EXPECT_EQ(waitFor(pid, options), 0);
  double length = secondsSince(started);
  reader.join();
  close(master);
  ASSERT_FALSE(times.empty()) << shown;
  // The status line is written every two seconds, in whole seconds: the
  // last one shown lags the wall clock by up to three (a clock not kept
  // through the stop, by thirty).
  EXPECT_NEAR(secondsOf(times.back()) - secondsOf("11:59:20"), wall, 3.1) << shown;
  EXPECT_NEAR(length, 45.0, 1.0);
  std::vector<std::int16_t> heard = sound.stopRecording();
  Span after = soundingSpan(heard, stopped_at);
  ASSERT_TRUE(after.any);
  EXPECT_LT(
      largestStep(std::vector<std::int16_t>(heard.begin() + static_cast<std::ptrdiff_t>(after.first * 2), heard.end())),
      MINUS_40_DBFS);
  // Without the fade the onset is a step, with part of it lost about 10 dB below.
  EXPECT_GE(onsetBelowSteady(heard, after.first), 15.0) << "the fade-in after SIGCONT";
  std::size_t change = changeAt(heard, after.first);
  ASSERT_NE(change, 0u);
  EXPECT_NEAR(static_cast<double>(change - first) / RATE, changeInMinusO({"-L", "0:0:45", seq}, "2026-12-22 11:59:20"),
              0.1);
}

// The sound server killed 3 s into the run and started again 2 s later: one
// line on standard error, the run goes on, and what is heard after it is the
// wall clock's: the change at 12:00:00 comes when the clock reaches it. A
// stop while the run waits for the device ends it at once.
TEST(DeviceKeys, ASoundServerThatRestartsDoesNotEndTheRun) {
  SKIP_WITHOUT_SOUND();
  Session s;
  ASSERT_TRUE(s.start());
  std::string seq = writeFile("live.seq", LIVE_SEQ);
  std::size_t from = s.sound.framesRecorded();
  Clock::time_point started = Clock::now();
  ASSERT_TRUE(s.run(livePelorinLine({"-L", "0:1:00", seq}, "2026-12-22 11:59:52")));
  ASSERT_NE(s.sound.waitForSound(from), 0u);
  sleepFor(3 - secondsSince(started));
  s.sound.crash();
  sleepFor(2);
  ASSERT_TRUE(s.sound.start());
  // When the new recording's first frame was heard, by the frames it holds now.
  double recorded_from = secondsSince(started) - static_cast<double>(s.sound.framesRecorded()) / RATE;
  ASSERT_TRUE(s.sound.waitForFrames(framesOf(11 - recorded_from)));
  std::string shown = s.term.screen();
  std::size_t said = shown.find("Sound device \"default\" stopped working: ");
  ASSERT_NE(said, std::string::npos) << shown;
  EXPECT_NE(shown.find("; trying again", said), std::string::npos) << shown;
  EXPECT_EQ(shown.find("stopped working", shown.find('\n', said)), std::string::npos) << "said once:\n" << shown;
  std::vector<std::int16_t> heard = samples16(readFile(s.sound.recording));
  std::size_t change = changeAt(heard, 0);
  ASSERT_NE(change, 0u);
  EXPECT_NEAR(recorded_from + static_cast<double>(change) / RATE,
              changeInMinusO({"-L", "0:0:10", seq}, "2026-12-22 11:59:52"), 0.25);

  // Gone again: SIGTERM while the run waits for it.
  s.sound.crash();
  sleepFor(1.5);
  kill(s.pid, SIGTERM);
  double ended = s.ended();
  EXPECT_GE(ended, 0);
  EXPECT_LT(ended, 0.6);
  EXPECT_EQ(s.status(), 128 + SIGTERM);
  std::cout << "SIGTERM while waiting for the device: status 143 after " << ended << " s\n";
  EXPECT_TRUE(s.modesKept());
}

}  // namespace
}  // namespace pelorin::e2e
