// Stopping and pausing a run that plays on the sound device: a stop never
// waits on the device (a stream still starting, a frozen sound server, a
// queue still playing), and neither a stop nor a pause is a hard edge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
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

// The bound of every stop: the program ends within half a second; a loaded
// machine may take a little longer to let the test see it.
constexpr double STOP_BOUND = 0.6;

// Whether the process has ended (it stays unreaped for waitFor).
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct Stopped {
  int status;
  double seconds;  // from the signal to the end
};

// Sends sig and waits for the end.
Stopped stopWith(pid_t pid, int sig) {
  Clock::time_point signalled = Clock::now();
  kill(pid, sig);
  int status = waitFor(pid);
  return {status, secondsSince(signalled)};
}

std::string errorsOf() { return testDir() + "/err.txt"; }

TEST(DeviceStop, AFrozenSoundServerDoesNotHoldUpAStop) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    pid_t pid = startPlaying({"-L", "0:0:20", "-i", "200+10/20"}, sound.runOptions(), errorsOf());
    ASSERT_NE(sound.waitForSound(sound.framesRecorded()), 0u);
    sleepFor(0.5);
    sound.freeze();
    Stopped stop = stopWith(pid, sig);
    sound.thaw();
    EXPECT_EQ(stop.status, 128 + sig);
    EXPECT_LT(stop.seconds, STOP_BOUND);
  }
}

// While the run connects to the server and its stream starts.
TEST(DeviceStop, ASignalInTheFirstTenthOfASecondEndsTheRunAtOnce) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    pid_t pid = startPlaying({"-L", "0:0:20", "-i", "200+10/20"}, sound.runOptions(), errorsOf());
    sleepFor(i * 0.01);
    Stopped stop = stopWith(pid, SIGINT);
    EXPECT_EQ(stop.status, 128 + SIGINT);
    EXPECT_LT(stop.seconds, STOP_BOUND);
  }
}

// Short runs signalled at random instants from their start to past their end
// (its last block, its final drain among them), two at a time: every run
// that was still going ends by its signal within the bound, every other one
// ended with its length played.
TEST(DeviceStop, SignalsAtRandomInstantsEndEveryRunWithinHalfASecond) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  auto runs = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> instant(0.0, 1.5);
    for (int i = 0; i < 50; ++i) {
      int sig = signals[i % 3];
      double at = instant(random);
      SCOPED_TRACE("signal " + std::to_string(sig) + " at " + std::to_string(at) + " s");
      pid_t pid = startPlaying({"-Q", "-L", "0:0:1", "-i", "200+10/20"}, sound.runOptions(), "/dev/null");
      sleepFor(at);
      if (hasEnded(pid)) {
        EXPECT_EQ(waitFor(pid), 0);
        continue;
      }
      Stopped stop = stopWith(pid, sig);
      // A run may end on its own just as the signal goes out, but not
      // before its second of sound has played.
      if (stop.status == 0) {
        EXPECT_GT(at, 0.9);
        continue;
      }
      EXPECT_EQ(stop.status, 128 + sig);
      EXPECT_LT(stop.seconds, STOP_BOUND);
    }
  };
  std::thread other(runs, 27u);
  runs(72u);
  other.join();
}

// The last write is out and the queue plays: the stop lets it play to the
// last frame, then ends the run by the signal.
TEST(DeviceStop, AStopDuringTheFinalDrainEndsByTheSignalWithTheSoundPlayed) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::size_t before = sound.framesRecorded();
  pid_t pid = startPlaying({"-Q", "-S", "-L", "0:0:2", "-i", "200+10/20"}, sound.runOptions(), errorsOf());
  std::size_t first = sound.waitForSound(before);
  ASSERT_NE(first, 0u);
  // A tenth of a second before the end is heard, everything has long been written.
  ASSERT_TRUE(sound.waitForFrames(first + 2 * 44100 - 4410));
  Stopped stop = stopWith(pid, SIGTERM);
  EXPECT_EQ(stop.status, 128 + SIGTERM);
  EXPECT_LT(stop.seconds, STOP_BOUND);
  Span span = soundingSpan(sound.stopRecording(), before);
  EXPECT_NEAR(static_cast<double>(span.last - span.first + 1), 2 * 44100.0, 441.0);
}

// A device that reports running dry: a run paused from outside (SIGSTOP)
// before its last write and during its final drain, until the queue has run
// dry, still plays its length and ends with 0.
TEST(DeviceStop, RunningDryAtTheEndIsNoFailure) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::string conf = alsaConfig({}, "pcm.reporting {\n  type pulse\n  handle_underrun true\n}\n");
  RunOptions options = sound.runOptions({"ALSA_CONFIG_PATH=" + conf, "AUDIODEV=reporting"});
  for (double before_end : {0.4, 0.1}) {
    SCOPED_TRACE(before_end);
    std::size_t from = sound.framesRecorded();
    pid_t pid = startPlaying({"-S", "-L", "0:0:2", "-i", "200+10/20"}, options, errorsOf());
    std::size_t first = sound.waitForSound(from);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(sound.waitForFrames(first + 2 * 44100 - static_cast<std::size_t>(before_end * 44100)));
    kill(pid, SIGSTOP);
    sleepFor(1);
    kill(pid, SIGCONT);
    EXPECT_EQ(waitFor(pid), 0);
    EXPECT_EQ(readFile(errorsOf()).find("stopped working"), std::string::npos) << readFile(errorsOf());
  }
}

// What the device received up to a stop is what -O writes, faded in at the
// start and out to silence at the stop: its last frame is 0, or 128 for 8 bits.
TEST(DeviceStop, AStopFadesOutToSilence) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    std::string captured = testDir() + "/captured.raw";
    unlink(captured.c_str());
    std::string conf = alsaConfig({{"paced", captured, "pulse"}});
    std::vector<std::string> args{"-S", "-b", std::to_string(bits), "-i", "200+10/20", "pink/10"};
    pid_t pid = startPlaying(args, sound.runOptions({"ALSA_CONFIG_PATH=" + conf, "AUDIODEV=paced"}), errorsOf());
    ASSERT_NE(sound.waitForSound(sound.framesRecorded()), 0u);
    sleepFor(0.5);
    Stopped stop = stopWith(pid, SIGINT);
    EXPECT_EQ(stop.status, 128 + SIGINT);
    std::string bytes = readFile(captured);
    std::string piped = runPelorin(join({"-O", "-L", "0:0:10"}, args)).out;
    const std::string lead_in = leadIn(bits, 44100);
    ASSERT_GT(bytes.size(), 44100u);
    ASSERT_LT(bytes.size(), piped.size());
    EXPECT_EQ(bytes.substr(0, lead_in.size()), lead_in);
    EXPECT_TRUE(bytes.substr(lead_in.size()) ==
                withFadedEdges(piped.substr(0, bytes.size() - lead_in.size()), bits, fadeFrames(44100)));
    const std::string silence = bits == 8 ? std::string(2, '\x80') : std::string(4, '\0');
    EXPECT_EQ(bytes.substr(bytes.size() - silence.size()), silence);
  }
}

// A 100 Hz tone at 50 % steps by about -43 dBFS from sample to sample: a step
// above -40 dBFS is an edge. None at the start, at Ctrl-Z, at fg, or at the
// end of the length; the pause lets the queue play, then the process stops
// by SIGTSTP as a job does.
TEST(DeviceEdges, NoHardEdgeAtTheStartCtrlZFgOrTheEnd) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  RunOptions options = sound.runOptions();
  options.own_process_group = true;
  std::size_t from = sound.framesRecorded();
  pid_t pid = startPlaying({"-S", "-L", "0:0:3", "-i", "100+0/50"}, options, errorsOf());
  ASSERT_NE(sound.waitForSound(from), 0u);
  sleepFor(1);
  Clock::time_point asked = Clock::now();
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  double pausing = secondsSince(asked);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  EXPECT_LT(pausing, STOP_BOUND);
  sleepFor(1);
  kill(pid, SIGCONT);
  EXPECT_EQ(waitFor(pid), 0);
  std::vector<std::int16_t> heard = sound.stopRecording();
  EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
  Span span = soundingSpan(heard, from);
  ASSERT_TRUE(span.any);
  // Three seconds of sound and the second of the pause, less the queue that
  // played while the process stood still: none of the sound is lost.
  double sounding = static_cast<double>(span.last - span.first + 1) / 44100;
  EXPECT_GT(sounding, 3.6);
  EXPECT_LT(sounding, 4.4);
  std::size_t silent = 0, longest = 0;
  for (std::size_t f = span.first; f <= span.last; ++f) {
    silent = heard[f * 2] == 0 && heard[f * 2 + 1] == 0 ? silent + 1 : 0;
    longest = std::max(longest, silent);
  }
  EXPECT_GT(longest, 44100u / 2) << "the pause is heard as silence";
}

// A pink bed starts and ends within fades: its first and last 5 ms are at
// least 6 dB below its steady level.
TEST(DeviceEdges, APinkBedFadesInAndOut) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::size_t from = sound.framesRecorded();
  RunResult played = runPelorin({"-L", "0:0:2", "-i", "pink/40"}, sound.runOptions());
  EXPECT_EQ(played.status, 0) << played.err;
  std::vector<std::int16_t> heard = sound.stopRecording();
  Span span = soundingSpan(heard, from);
  ASSERT_TRUE(span.any);
  const std::size_t edge = 44100 * 5 / 1000;
  double steady = rmsOf(heard, span.first + 22050, 44100);
  EXPECT_LT(rmsOf(heard, span.first, edge), steady / 2);
  EXPECT_LT(rmsOf(heard, span.last + 1 - edge, edge), steady / 2);
}

// Ctrl-Z while the sound server is frozen: the fade cannot be played, and
// the process pauses all the same, within the bound; it goes on once
// continued, and ends by a stop as ever.
TEST(DeviceEdges, CtrlZWithTheServerFrozenPausesAtOnce) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  RunOptions options = sound.runOptions();
  options.own_process_group = true;
  pid_t pid = startPlaying({"-L", "0:0:20", "-i", "200+10/20"}, options, errorsOf());
  ASSERT_NE(sound.waitForSound(sound.framesRecorded()), 0u);
  sleepFor(0.5);
  sound.freeze();
  Clock::time_point asked = Clock::now();
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  double pausing = secondsSince(asked);
  sound.thaw();
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_LT(pausing, STOP_BOUND);
  std::cout << "Ctrl-Z with the server frozen: stopped after " << pausing << " s\n";
  std::string state = readFile("/proc/" + std::to_string(pid) + "/stat");
  EXPECT_NE(state.find(") T "), std::string::npos) << state;
  kill(pid, SIGCONT);
  sleepFor(0.5);
  EXPECT_FALSE(hasEnded(pid));
  Stopped stop = stopWith(pid, SIGTERM);
  EXPECT_EQ(stop.status, 128 + SIGTERM);
  EXPECT_LT(stop.seconds, STOP_BOUND);
}

// A sound server frozen before the run starts: the opening gives up after
// 5 s with a message of its own and status 1, and a stop meanwhile ends the
// run at once.
TEST(DeviceEdges, AServerFrozenBeforeTheStartIsGivenUpAfterFiveSeconds) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  sound.freeze();
  Clock::time_point start = Clock::now();
  RunResult refused = runPelorin({"-L", "0:0:5", "-i", "200+10/20"}, sound.runOptions());
  double waited = secondsSince(start);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Can't open sound device \"default\": the sound server does not answer\n");
  EXPECT_GT(waited, 4.9);
  EXPECT_LT(waited, 6.0);
  std::cout << "a frozen server at the start: status " << refused.status << " after " << waited << " s\n";
  pid_t pid = startPlaying({"-L", "0:0:5", "-i", "200+10/20"}, sound.runOptions(), errorsOf());
  sleepFor(1);
  Stopped stop = stopWith(pid, SIGTERM);
  sound.thaw();
  EXPECT_EQ(stop.status, 128 + SIGTERM);
  EXPECT_LT(stop.seconds, STOP_BOUND);
}

// On a device that keeps no queue (ALSA's file plugin over null), SIGCONT
// without a stop changes nothing: the bytes are those of -O, with the
// silence and the fades of the edges alone. A live run with the clock
// running, as users start it: a steady tone-set sounds the same from any
// start.
TEST(DeviceEdges, SigcontWithoutAStopChangesNothing) {
  SKIP_WITHOUT_SOUND();
  std::string captured = testDir() + "/captured.raw";
  RunOptions options = playingOn(alsaConfig({{"capture", captured}}), "capture");
  std::vector<std::string> args{"-L", "0:5:00", "-i", "200+10/20", "pink/10"};
  pid_t pid = startPlaying(args, options, "/dev/null");
  int sent = 0;
  while (!hasEnded(pid)) {
    kill(pid, SIGCONT);
    ++sent;
    sleepFor(0.0005);
  }
  EXPECT_EQ(waitFor(pid, options), 0);
  EXPECT_GT(sent, 20);
  std::string piped = runPelorin(join({"-O"}, args)).out;
  std::string bytes = readFile(captured);
  unlink(captured.c_str());
  EXPECT_EQ(bytes.size(), piped.size() + leadIn(16, 44100).size());
  EXPECT_TRUE(bytes == asPlayed(piped, 16, 44100));
}

}  // namespace
}  // namespace pelorin::e2e
