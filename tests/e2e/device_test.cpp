// Playing on the sound device, through real sound paths on a machine without
// a sound card: ALSA's file plugin, which must receive exactly the bytes that
// -O writes, and a PulseAudio server of the test's own behind ALSA's default
// device, whose sink is recorded as a listener would hear it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* NO_SOUND = "this build has no sound device output: ALSA was not found when it was configured";

// Tests of the sound path skip, with the reason, only in a build that cannot play.
#define SKIP_WITHOUT_SOUND() \
  if (!PELORIN_PLAYS) GTEST_SKIP() << NO_SOUND

const std::string TONE_SEQ = "a: 200+10/20 pink/5\nb: 300+4/15\n00:00 a\n00:00:02 b\n00:00:04 a\n";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// stderr of a -O run with its first line, the raw announcement, replaced by
// the device's: everything after it is the same, byte for byte.
std::string playedStderr(const std::string& raw_err, const std::string& announcement) {
  return announcement + raw_err.substr(raw_err.find('\n') + 1);
}

std::string announcement(int bits, int rate, const std::string& device) {
  return "Playing " + std::to_string(bits) + "-bit audio at " + std::to_string(rate) + " Hz on sound device \"" +
         device + "\"\n";
}

// An ALSA configuration with the system's devices and one more, "capture",
// that writes every frame it is given into path, as fast as it comes.
RunOptions captureInto(const std::string& path) {
  std::string conf = writeFile("asound.conf",
                               "</usr/share/alsa/alsa.conf>\n"
                               "pcm.capture {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                   path + "\"\n  format \"raw\"\n}\n");
  RunOptions options;
  options.env = {"ALSA_CONFIG_PATH=" + conf, "AUDIODEV=capture"};
  return options;
}

TEST(DeviceCapture, TheDeviceReceivesExactlyTheBytesOfMinusO) {
  SKIP_WITHOUT_SOUND();
  std::string seq = writeFile("tones.seq", TONE_SEQ);
  struct Case {
    std::vector<std::string> args;
    int bits, rate;
  } cases[] = {
      {{"-S", "-L", "0:0:5"}, 16, 44100},
      {{"-S", "-L", "0:0:5", "-b", "8"}, 8, 44100},
      {{"-S", "-L", "0:0:5", "-r", "8000"}, 16, 8000},
      {{"-S", "-L", "0:0:5", "-r", "8000", "-b", "8"}, 8, 8000},
      {{"-S", "-E"}, 16, 44100},
      {{"-S", "-E", "-b", "8", "-r", "8000"}, 8, 8000},
      {{"-q", "10", "-E"}, 16, 44100},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    std::string captured = testDir() + "/captured.raw";
    unlink(captured.c_str());
    RunResult played = runPelorin(join(c.args, {seq}), captureInto(captured));
    RunResult piped = runPelorin(join(c.args, {"-O", seq}));
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(played.status, 0) << played.err;
    std::string bytes = readFile(captured);
    EXPECT_EQ(bytes.size(), piped.out.size());
    EXPECT_TRUE(bytes == piped.out);
    EXPECT_EQ(played.err, playedStderr(piped.err, announcement(c.bits, c.rate, "capture")));
  }
}

// A live run with a bed, played on the device as a user starts it (no -S, the
// clock frozen just before midnight): the device receives the bytes of -O,
// the bed from its first frame, resampled from 48000 Hz.
TEST(DeviceCapture, ABedPlaysOnTheDeviceAsMinusOWritesIt) {
  SKIP_WITHOUT_SOUND();
  if (!PELORIN_SOUND_FILES) GTEST_SKIP() << "this build reads no sound files";
  std::vector<std::int16_t> bed(2 * 3 * 48000);
  for (std::size_t i = 0; i < bed.size(); ++i)
    bed[i] = static_cast<std::int16_t>(8000 * std::sin(0.037 * static_cast<double>(i / 2)) + (i % 2 ? 900 : -900));
  writeFile("bed.wav", wavBytes(bed, 48000));
  std::string seq = writeFile("bed.seq", "r: 200+10/20 file:bed.wav/60\n00:00 r\n");
  std::string captured = testDir() + "/captured.raw";
  RunOptions options = captureInto(captured);
  options.frozen_at = "2026-12-22 23:59:58";
  RunResult played = runPelorin({"-L", "0:0:5", seq}, options);
  RunResult piped = runPelorin({"-L", "0:0:5", "-O", seq}, frozenAt("2026-12-22 23:59:58"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_TRUE(readFile(captured) == piped.out);
  EXPECT_EQ(played.err, playedStderr(piped.err, announcement(16, 44100, "capture")));
}

// The sound library's own chatter stays away: one message of ours, and on a
// terminal the way out on the next line.
TEST(DeviceCapture, ADeviceThatCannotBeOpenedIsNamedWithItsReason) {
  SKIP_WITHOUT_SOUND();
  std::string seq = writeFile("tones.seq", TONE_SEQ);
  RunOptions options;
  options.env = {"AUDIODEV=pelorin-no-such-device"};
  const std::string message = "Can't open sound device \"pelorin-no-such-device\": No such file or directory\n";
  RunResult piped = runPelorin({"-S", "-L", "0:0:1", seq}, options);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, message);
  TerminalOptions tty;
  tty.run = options;
  RunResult shown = runOnTerminal({"-S", "-L", "0:0:1", seq}, tty);
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, message + "Use -o FILE to write to a file, or -O to write to standard output.\n");
}

TEST(DeviceCapture, MinusOOntoATerminalIsRefusedBeforeAnythingIsWritten) {
  std::string seq = writeFile("tones.seq", TONE_SEQ);
  // The shell puts the terminal of standard error on standard output too.
  RunResult tty = runProgramOnTerminal({"/bin/sh", "-c", "exec \"$0\" -S -L 0:0:1 -O \"$1\" 1>&2", pelorinPath(), seq});
  EXPECT_EQ(tty.status, 1);
  EXPECT_EQ(tty.err,
            "Standard output is a terminal: raw audio would garble it.\n"
            "Pipe -O into a player, use -o FILE to write a file, or leave out -O to play it.\n");
  RunResult piped = runPelorin({"-Q", "-S", "-L", "0:0:1", "-O", seq});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.size(), 176400u);
}

// A live start in the silence before the evening's first tone says, on a
// terminal, until when; a pipe keeps its bytes, and a sounding start or -S
// show nothing more.
TEST(DeviceCapture, ASilentLiveStartSaysUntilWhenOnATerminalOnly) {
  std::string seq = writeFile("evening.seq", "a: 200+10/20\noff: -\n21:00 off\n22:00 a\n23:00 off\n");
  const std::string line = "  Silent until 22:00:00 (-S plays from the first time line)\n";
  struct Case {
    const char* what;
    std::string clock;
    std::vector<std::string> args;
    bool shown;
  } cases[] = {
      {"silent live start", "2026-12-22 21:30:00", {"-L", "0:0:1"}, true},
      {"sounding live start", "2026-12-22 22:30:00", {"-L", "0:0:1"}, false},
      {"from the first time line", "2026-12-22 21:30:00", {"-S", "-L", "0:0:1"}, false},
      {"quiet", "2026-12-22 21:30:00", {"-Q", "-L", "0:0:1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = join(c.args, {"-o", "out.raw", seq});
    TerminalOptions tty;
    tty.run = frozenAt(c.clock);
    RunResult on_tty = runOnTerminal(args, tty);
    RunResult piped = runPelorin(args, frozenAt(c.clock));
    EXPECT_EQ(on_tty.status, 0);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(on_tty.err.find(line) != std::string::npos, c.shown) << on_tty.err;
    EXPECT_EQ(piped.err.find("Silent"), std::string::npos);
  }
}

// A PulseAudio daemon of the test's own, with a null sink whose monitor is
// recorded from the start, in a private runtime folder: ALSA's default device
// finds it there, and nothing of the machine's own sound is touched.
struct SoundServer {
  std::string dir;
  std::vector<std::string> env;
  pid_t server = -1;
  pid_t recorder = -1;
  std::string recording;

  // Runs a program with the server's settings; its status.
  int run(const std::vector<std::string>& args, const std::string& out_path = "/dev/null") const {
    pid_t pid = spawn(args, out_path);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t spawn(const std::vector<std::string>& args, const std::string& out_path) const {
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int log = open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(out, 1);
      dup2(log, 2);
      closefrom(3);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Starts the daemon and the recorder; fails the test when either is
  // missing or does not come up.
  bool start() {
    dir = testDir() + "/sound";
    mkdir(dir.c_str(), 0700);
    std::string runtime = dir + "/run";
    mkdir(runtime.c_str(), 0700);
    std::string client = writeFile("sound/client.conf", "autospawn = no\n");
    env = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir, "PULSE_CLIENTCONFIG=" + client,
           "PULSE_SERVER=unix:" + runtime + "/pulse/native"};
    server = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                    "--high-priority=no", "--disable-shm=yes", "--log-target=stderr", "-L",
                    // Without rewinds a new stream joins the sink at its next step, so
                    // that the monitor hears its first frame too.
                    "module-null-sink sink_name=pelorin_test rate=44100 channels=2 norewinds=1", "-L",
                    "module-native-protocol-unix"},
                   "/dev/null");
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      up = run({"pactl", "info"}) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up) {
      ADD_FAILURE() << "the sound server did not start (Debian: pulseaudio pulseaudio-utils libasound2-plugins, "
                       "installed by scripts/deps.sh):\n"
                    << readFile(dir + "/server.log");
      return false;
    }
    // A recorder with a short latency keeps the null sink running in small
    // steps, so that a stream starts at once, as on a sound card.
    recording = dir + "/recording.raw";
    recorder = spawn({"parec", "-d", "pelorin_test.monitor", "--latency-msec=30", "--format=s16le", "--rate=44100",
                      "--channels=2", "--raw"},
                     recording);
    for (int i = 0; i < 100; ++i) {
      struct stat st {};
      if (stat(recording.c_str(), &st) == 0 && st.st_size > 44100 * 4 / 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the recorder did not start:\n" << readFile(dir + "/server.log");
    return false;
  }

  RunOptions runOptions() const {
    RunOptions options;
    options.env = env;
    return options;
  }

  // Ends the recording: its samples, left and right interleaved.
  std::vector<std::int16_t> stopRecording() {
    if (recorder > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what the sink still holds
      kill(recorder, SIGTERM);
      waitpid(recorder, nullptr, 0);
      recorder = -1;
    }
    return samples16(readFile(recording));
  }

  void stopServer() {
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
      server = -1;
    }
  }

  ~SoundServer() {
    stopRecording();
    stopServer();
  }
};

// The level of one channel at freq (Goertzel's recurrence).
double levelAt(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames, int channel, double freq) {
  double coeff = 2 * std::cos(2 * M_PI * freq / 44100.0);
  double prev = 0, prev2 = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double next = s[(from + i) * 2 + static_cast<std::size_t>(channel)] + coeff * prev - prev2;
    prev2 = prev;
    prev = next;
  }
  return prev * prev + prev2 * prev2 - coeff * prev * prev2;
}

// The strongest frequency of one channel from 180 to 220 Hz, in 0.1 Hz steps:
// both tones of the pair lie in it.
double peakFrequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames, int channel) {
  double best = 0, best_level = -1;
  for (int tenth = 1800; tenth <= 2200; ++tenth) {
    double level = levelAt(s, from, frames, channel, tenth / 10.0);
    if (level > best_level) {
      best_level = level;
      best = tenth / 10.0;
    }
  }
  return best;
}

struct Span {
  std::size_t first = 0, last = 0;  // frames: the first and the last that sound
  bool any = false;
};

Span soundingSpan(const std::vector<std::int16_t>& s) {
  Span span;
  for (std::size_t f = 0; f < s.size() / 2; ++f) {
    if (s[f * 2] == 0 && s[f * 2 + 1] == 0) continue;
    if (!span.any) span.first = f;
    span.last = f;
    span.any = true;
  }
  return span;
}

// The largest difference between neighbouring samples of either channel.
int largestStep(const std::vector<std::int16_t>& s) {
  int largest = 0;
  for (std::size_t i = 2; i < s.size(); ++i) largest = std::max(largest, std::abs(s[i] - s[i - 2]));
  return largest;
}

constexpr int MINUS_40_DBFS = 328;  // 32768 / 100

// Standard error of a played run: the -O run's own lines, nothing of the
// sound library's.
std::string expectedStderr(const std::vector<std::string>& args) {
  RunResult piped = runPelorin(join({"-O"}, args));
  return playedStderr(piped.err, announcement(16, 44100, "default"));
}

// Waits until the file at path holds text.
bool waitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Where a run that startPlaying started writes its standard error.
std::string errorsOf() { return testDir() + "/err.txt"; }

// Starts pelorin playing to the server, standard output on /dev/null and
// standard error into errorsOf(); returns its pid at once.
pid_t startPlaying(const std::vector<std::string>& args, const SoundServer& sound) {
  int err = open(errorsOf().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int out = open("/dev/null", O_WRONLY);
  pid_t pid = startPelorin(args, out, err, sound.runOptions());
  close(err);
  close(out);
  return pid;
}

TEST(DeviceServer, PlaysInStepWithTheClockAndInTune) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::vector<std::string> args{"-S", "-L", "0:0:3", "-i", "200+10/20"};
  Clock::time_point start = Clock::now();
  RunResult played = runPelorin(args, sound.runOptions());
  double wall = secondsSince(start);
  EXPECT_EQ(played.status, 0);
  EXPECT_GE(wall, 2.8);
  EXPECT_LE(wall, 4.5);
  EXPECT_EQ(played.err, expectedStderr(args));
  std::vector<std::int16_t> heard = sound.stopRecording();
  Span span = soundingSpan(heard);
  ASSERT_TRUE(span.any);
  // Played to its last frame: three seconds of sound, to within a few ms.
  EXPECT_NEAR(static_cast<double>(span.last - span.first + 1), 3 * 44100.0, 441.0);
  std::size_t middle = span.first + 22050;
  EXPECT_NEAR(peakFrequency(heard, middle, 88200, 0), 205.0, 1.0);
  EXPECT_NEAR(peakFrequency(heard, middle, 88200, 1), 195.0, 1.0);
  EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
}

TEST(DeviceServer, AStopSignalFadesTheSoundOutWithinHalfASecond) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  pid_t pid = startPlaying({"-S", "-L", "0:0:20", "-i", "200+10/20"}, sound);
  ASSERT_TRUE(waitForText(errorsOf(), "* 00:00:00"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Clock::time_point signalled = Clock::now();
  kill(pid, SIGINT);
  int status = waitFor(pid);
  double stop = secondsSince(signalled);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_LT(stop, 0.5);
  std::vector<std::int16_t> heard = sound.stopRecording();
  Span span = soundingSpan(heard);
  ASSERT_TRUE(span.any);
  EXPECT_GT(span.last - span.first, 44100u);   // it played before it stopped
  EXPECT_LT(span.last + 1, heard.size() / 2);  // and then fell silent
  EXPECT_LT(largestStep(heard), MINUS_40_DBFS);
}

TEST(DeviceServer, PlayingGoesOnAfterAStopAndContinue) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::vector<std::string> args{"-S", "-L", "0:0:3", "-i", "200+10/20"};
  Clock::time_point start = Clock::now();
  pid_t pid = startPlaying(args, sound);
  ASSERT_TRUE(waitForText(errorsOf(), "* 00:00:00"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(pid, SIGCONT);
  EXPECT_EQ(waitFor(pid), 0);
  EXPECT_GE(secondsSince(start), 3.8);  // the three seconds, and the second it stood still
  EXPECT_EQ(readFile(errorsOf()), expectedStderr(args));
}

TEST(DeviceServer, AServerThatGoesAwayEndsTheRunWithOneMessage) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  pid_t pid = startPlaying({"-Q", "-S", "-L", "0:0:20", "-i", "200+10/20"}, sound);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sound.stopRecording();
  sound.stopServer();
  EXPECT_EQ(waitFor(pid), 1);
  std::string said = readFile(errorsOf());
  const std::string opening = "Sound device \"default\" stopped working: ";
  EXPECT_EQ(said.rfind(opening, 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line, nothing of the library's
}

}  // namespace
}  // namespace pelorin::e2e
