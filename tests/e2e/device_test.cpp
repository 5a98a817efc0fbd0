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
#include "e2e/sound.h"

namespace pelorin::e2e {
namespace {

using Clock = std::chrono::steady_clock;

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

// Run options that play on "capture", a device that writes every frame it
// is given into path, as fast as it comes.
RunOptions captureInto(const std::string& path) { return playingOn(alsaConfig({{"capture", path}}), "capture"); }

// A change of tone-set at 12:00:02 and a bell struck at 12:00:01: a live run
// started just before either, as users start one, with the clock frozen.
const std::string CHANGE_SEQ = "a: 200+10/20 pink/5\nb: 300+4/15\n11:00 a\n12:00:02 b\n13:00 a\n";
const std::string BELL_SEQ = "t: 200+10/10\nring: 200+10/10 bell+528/25\n11:00 t\n12:00:01 ring\n12:30 t\n";

// What the device receives is what -O writes for the same command and
// clock, to the byte, except at the edges, which fade in and out over 30 ms.
TEST(DeviceCapture, TheDeviceReceivesTheBytesOfMinusOWithFadedEdges) {
  SKIP_WITHOUT_SOUND();
  std::string change = writeFile("change.seq", CHANGE_SEQ);
  std::string bell = writeFile("bell.seq", BELL_SEQ);
  std::string tones = writeFile("tones.seq", TONE_SEQ);
  struct Case {
    std::string clock;
    std::vector<std::string> args;
    int bits, rate;
  } cases[] = {
      {"2026-12-22 12:00:00", {"-L", "0:0:5", change}, 16, 44100},
      {"2026-12-22 12:00:00", {"-L", "0:0:5", "-b", "8", change}, 8, 44100},
      {"2026-12-22 12:00:00", {"-L", "0:0:5", "-r", "8000", change}, 16, 8000},
      {"2026-12-22 12:00:00", {"-L", "0:0:5", "-r", "8000", "-b", "8", change}, 8, 8000},
      {"2026-12-22 12:00:00", {"-L", "0:0:4", bell}, 16, 44100},
      {"2026-12-22 12:00:00", {"-L", "0:0:4", "-b", "8", bell}, 8, 44100},
      {"2026-12-22 12:00:00", {"-L", "0:0:4", "-r", "8000", bell}, 16, 8000},
      {"2026-12-22 12:00:00", {"-L", "0:0:4", "-r", "8000", "-b", "8", bell}, 8, 8000},
      {"2026-12-22 12:59:58", {"-E", change}, 16, 44100},
      {"2026-12-22 12:59:58", {"-E", "-b", "8", "-r", "8000", change}, 8, 8000},
      {"", {"-S", "-E", tones}, 16, 44100},
      {"", {"-q", "10", "-E", tones}, 16, 44100},
  };
  for (const Case& c : cases) {
    std::string label = c.clock + ":";
    for (const std::string& a : c.args) label += " " + a;
    SCOPED_TRACE(label);
    std::string captured = testDir() + "/captured.raw";
    unlink(captured.c_str());
    RunOptions options = captureInto(captured);
    options.frozen_at = c.clock;
    RunResult played = runPelorin(c.args, options);
    RunOptions piping;
    piping.frozen_at = c.clock;
    RunResult piped = runPelorin(join({"-O"}, c.args), piping);
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(played.status, 0) << played.err;
    std::string bytes = readFile(captured);
    std::string expected = asPlayed(piped.out, c.bits, c.rate);
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
    // The fades end on silence, the first frame and the last: 0, or 128 for 8 bits.
    const std::string silence = c.bits == 8 ? std::string(2, '\x80') : std::string(4, '\0');
    EXPECT_EQ(bytes.substr(0, silence.size()), silence);
    EXPECT_EQ(bytes.substr(bytes.size() - std::min(bytes.size(), silence.size())), silence);
    EXPECT_EQ(played.err, playedStderr(piped.err, announcement(c.bits, c.rate, "capture")));
  }
  // The sound at the edges was not silent: without the fades it would differ.
  RunOptions frozen = frozenAt("2026-12-22 12:00:00");
  std::string raw = runPelorin({"-O", "-L", "0:0:5", change}, frozen).out;
  EXPECT_FALSE(withFadedEdges(raw, 16, fadeFrames(44100)) == raw);
}

// An empty AUDIODEV is no device name: the run plays on "default".
TEST(DeviceCapture, AnEmptyAudiodevPlaysOnDefault) {
  SKIP_WITHOUT_SOUND();
  std::string captured = testDir() + "/default.raw";
  std::string conf = alsaConfig(
      {}, "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + captured + "\"\n  format \"raw\"\n}\n");
  RunResult played = runPelorin({"-S", "-L", "0:0:1", "-i", "200+10/20"}, playingOn(conf, ""));
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.err.rfind(announcement(16, 44100, "default"), 0), 0u) << played.err;
  EXPECT_EQ(readFile(captured).size(), 176400u + leadIn(16, 44100).size());
}

// A device whose rate is fixed (a plug over a device at 48000 Hz) converts:
// -r 44100 plays its second as 48000 frames, in tune.
TEST(DeviceCapture, ADeviceWithAFixedRateConvertsIt) {
  SKIP_WITHOUT_SOUND();
  std::string captured = testDir() + "/fixed.raw";
  std::string conf = alsaConfig({{"at48k", captured}},
                                "pcm.fixed {\n  type plug\n  slave {\n    pcm \"at48k\"\n"
                                "    rate 48000\n  }\n}\n");
  RunResult played = runPelorin({"-S", "-L", "0:0:2", "-r", "44100", "-i", "200+10/20"}, playingOn(conf, "fixed"));
  EXPECT_EQ(played.status, 0) << played.err;
  std::vector<std::int16_t> heard = samples16(readFile(captured));
  EXPECT_NEAR(static_cast<double>(heard.size() / 2), 96000.0 + 2400, 48.0);  // 50 ms of silence first
  ASSERT_GT(heard.size(), 2u * 72000);
  double left = levelAt(heard, 24000, 48000, 0, 205.0, 48000), wrong = levelAt(heard, 24000, 48000, 0, 188.0, 48000);
  EXPECT_GT(left, 100 * wrong) << "205 Hz at 48000 Hz, not 188 Hz (44100 frames played as 48000)";
}

// A rate that the device cannot take, even converted, is named.
TEST(DeviceServer, ARateTheDeviceRefusesIsNamed) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  RunResult refused = runPelorin({"-S", "-L", "0:0:1", "-r", "400000", "-i", "200+10/20"}, sound.runOptions());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Can't open sound device \"default\" at 400000 Hz: Invalid argument\n");
}

// A live run with a bed, played on the device as a user starts it (no -S, the
// clock frozen just before midnight): the device receives the bytes of -O
// with faded edges, the bed from its first frame, resampled from 48000 Hz.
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
  EXPECT_TRUE(readFile(captured) == asPlayed(piped.out, 16, 44100));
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

// Standard error of a played run: the -O run's own lines, nothing of the
// sound library's.
std::string expectedStderr(const std::vector<std::string>& args) {
  RunResult piped = runPelorin(join({"-O"}, args));
  return playedStderr(piped.err, announcement(16, 44100, "default"));
}

// Where a run that startPlaying started writes its standard error.
std::string errorsOf() { return testDir() + "/err.txt"; }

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
  pid_t pid = startPlaying({"-S", "-L", "0:0:20", "-i", "200+10/20"}, sound.runOptions(), errorsOf());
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

// Stopped from outside (SIGSTOP, which no program can catch) the sound is
// cut; once it goes on, it plays the rest of its length, fading in from the
// silence that the device ran into.
TEST(DeviceServer, PlayingGoesOnAfterAStopAndContinue) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::vector<std::string> args{"-S", "-L", "0:0:3", "-i", "200+10/20"};
  std::size_t from = sound.framesRecorded();
  pid_t pid = startPlaying(args, sound.runOptions(), errorsOf());
  ASSERT_TRUE(waitForText(errorsOf(), "* 00:00:00"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(pid, SIGCONT);
  EXPECT_EQ(waitFor(pid), 0);
  EXPECT_EQ(readFile(errorsOf()), expectedStderr(args));
  std::vector<std::int16_t> heard = sound.stopRecording();
  Span span = soundingSpan(heard, from);
  ASSERT_TRUE(span.any);
  std::size_t sounding = 0, silent = 0, longest = 0, gap_end = 0;
  for (std::size_t f = span.first; f <= span.last; ++f) {
    bool quiet = heard[f * 2] == 0 && heard[f * 2 + 1] == 0;
    silent = quiet ? silent + 1 : 0;
    sounding += quiet ? 0 : 1;
    if (silent > longest) {
      longest = silent;
      gap_end = f + 1;
    }
  }
  EXPECT_NEAR(static_cast<double>(sounding) / 44100, 3.0, 0.05) << "all three seconds are heard";
  EXPECT_GT(longest, 44100u / 2) << "with the stop between";
  std::vector<std::int16_t> after(heard.begin() + static_cast<std::ptrdiff_t>(gap_end * 2), heard.end());
  EXPECT_LT(largestStep(after), MINUS_40_DBFS);
}

// A sound server that goes away during a run that counts its frames (-S):
// one line says so, nothing of the library's, and the run waits; once the
// server is back it plays on from where it was and ends with its length.
TEST(DeviceServer, AServerThatGoesAwayIsWaitedFor) {
  SKIP_WITHOUT_SOUND();
  SoundServer sound;
  ASSERT_TRUE(sound.start());
  std::vector<std::string> args{"-S", "-L", "0:0:3", "-i", "200+10/20"};
  pid_t pid = startPlaying(args, sound.runOptions(), errorsOf());
  ASSERT_NE(sound.waitForSound(0), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sound.crash();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "the run goes on without its device";
  std::string said = readFile(errorsOf());
  const std::string opening = "Sound device \"default\" stopped working: ";
  std::size_t line = said.find(opening);
  ASSERT_NE(line, std::string::npos) << said;
  EXPECT_EQ(said.substr(0, line), expectedStderr(args).substr(0, line));
  std::size_t end = said.find('\n', line);
  ASSERT_NE(end, std::string::npos) << said;
  EXPECT_EQ(said.substr(end - 14, 15), "; trying again\n") << said;
  // Said once, and nothing of the library's: the status lines go on after it.
  EXPECT_EQ(said.find(opening, end), std::string::npos) << said;
  EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
  ASSERT_TRUE(sound.start());
  EXPECT_EQ(waitFor(pid), 0);
  // What was not yet heard of the three seconds when it went: at most the
  // queue and a block of it lost with the server.
  Span span = soundingSpan(sound.stopRecording());
  ASSERT_TRUE(span.any);
  EXPECT_NEAR(static_cast<double>(span.last - span.first + 1) / 44100, 1.5, 0.4);
}

}  // namespace
}  // namespace pelorin::e2e
