// What the tests of playing share: a sound server of the test's own whose
// sink is recorded as a listener would hear it, ALSA configurations that
// capture what the device receives, and measures of the recorded sound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {

// Tests of the sound path skip, with the reason, only in a build that cannot play.
#define SKIP_WITHOUT_SOUND()                                                               \
  if (!PELORIN_PLAYS)                                                                      \
  GTEST_SKIP() << "this build has no sound device output: ALSA was not found when it was " \
                  "configured"

// A PulseAudio daemon of the test's own, with a null sink whose monitor is
// recorded from the start, in a private runtime folder: ALSA's default device
// finds it there, and nothing of the machine's own sound is touched.
struct SoundServer {
  // As on a desktop: the sink mixes ahead and a stream that starts joins it
  // where it has got, so that the first milliseconds of the stream are lost
  // (3.9 to 14 ms measured). Set before start().
  bool rewinds = false;
  std::string dir;
  std::string runtime;  // the server's runtime folder, its socket in it
  std::vector<std::string> env;
  pid_t server = -1;
  pid_t recorder = -1;
  std::string recording;

  // Starts the daemon and the recorder; fails the test when either is
  // missing or does not come up.
  bool start();

  // Runs a program with the server's settings; its status.
  int run(const std::vector<std::string>& args) const;

  // The settings that reach the server, with extra ones added.
  RunOptions runOptions(const std::vector<std::string>& extra = {}) const;

  // The frames recorded so far.
  std::size_t framesRecorded() const;

  // Waits until the recording holds a frame that sounds, from frame from on;
  // its position, or 0 when none came within seconds.
  std::size_t waitForSound(std::size_t from, double seconds = 10) const;

  // Waits until the recording holds frames frames.
  bool waitForFrames(std::size_t frames, double seconds = 20) const;

  // Ends the recording: its samples, left and right interleaved.
  std::vector<std::int16_t> stopRecording();

  // Freezes the server (SIGSTOP) and lets it go on (SIGCONT).
  void freeze() const;
  void thaw() const;

  // Kills the server and its recorder, as a crash does; start() again
  // brings up a new one on the same socket, recorded into a new file.
  void crash();

  bool startDaemon();

  // Records again, into a new file, after stopRecording.
  bool startRecorder();
  void stopServer();
  ~SoundServer();
};

// An ALSA configuration with the system's devices and more: each name of
// devices becomes a device that writes every frame it is given into the
// file beside it, as fast as it comes (over "null") or at the pace of the
// sound server (over "pulse"); extra is added as it stands. Returns its path.
struct CaptureDevice {
  std::string name, file, slave = "null";
};
std::string alsaConfig(const std::vector<CaptureDevice>& devices, const std::string& extra = "");

// Run options that play on device name of the configuration at conf.
RunOptions playingOn(const std::string& conf, const std::string& name);

// The bytes of raw output as the device plays them: a linear ramp of
// fade_frames over its first and its last frames, where the gain of a frame
// is the smallest of (frames before it, frames after it, fade_frames) in
// fade_frames-ths, truncated toward zero (8-bit samples around 128).
std::string withFadedEdges(const std::string& raw, int bits, int fade_frames);

// The frames of the 30 ms fades at rate.
int fadeFrames(int rate);

// The bytes of raw output as the device receives them: 50 ms of silence
// (at least a frame), which a sound server may drop of a stream that
// starts, then the bytes with faded edges (withFadedEdges).
std::string asPlayed(const std::string& raw, int bits, int rate);

// The bytes of that silence.
std::string leadIn(int bits, int rate);

// The level of one channel at freq (Goertzel's recurrence), over frames from from.
double levelAt(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames, int channel, double freq,
               int rate = 44100);

// The strongest frequency of one channel from 180 to 220 Hz, in 0.1 Hz steps.
double peakFrequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames, int channel);

// The first and the last frame that sound.
struct Span {
  std::size_t first = 0, last = 0;
  bool any = false;
};
Span soundingSpan(const std::vector<std::int16_t>& s, std::size_t from = 0);

// The largest difference between neighbouring samples of either channel.
int largestStep(const std::vector<std::int16_t>& s);

// A step above this is heard as a click: -40 dBFS.
constexpr int MINUS_40_DBFS = 328;

// The RMS of both channels over frames from from.
double rmsOf(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames);

// Waits until the file at path holds text.
bool waitForText(const std::string& path, const std::string& text);

// A shell on a terminal of tmux's, as a user has one: keys typed into it, its
// screen read. The shell has the settings given (the sound server's) and a
// plain prompt, "$ ".
struct Terminal {
  std::string socket;  // tmux's server, one of this test's own
  bool start(const std::vector<std::string>& env, int columns = 100);
  // Types text as keys (literally), or a key by tmux's name (C-z, Enter).
  void type(const std::string& text) const;
  void press(const std::string& key) const;
  // The screen's lines as they stand, blank ones at the end dropped.
  std::string screen() const;
  // Waits until the screen shows text; false after seconds.
  bool waitForScreen(const std::string& text, double seconds = 10) const;
  // The pid of the program the shell runs in the foreground now, 0 when none.
  pid_t foreground() const;
  ~Terminal();
};

// A command line for the shell that runs pelorin with args under
// libfaketime, the clock starting at when and running ("2026-12-22 11:59:50"),
// in UTC.
std::string livePelorinLine(const std::vector<std::string>& args, const std::string& when);

// Starts pelorin with standard output on /dev/null and standard error into
// err_path; returns its pid at once.
pid_t startPlaying(const std::vector<std::string>& args, const RunOptions& options, const std::string& err_path);

}  // namespace pelorin::e2e
