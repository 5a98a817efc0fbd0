// A bed that stops working in the middle of a run on the sound device, as a
// user meets it: a live run typed into a terminal, a sound file cut short,
// and what the sound server's listener hears and the terminal shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"
#include "e2e/sound.h"

#if PELORIN_SOUND_FILES
#include "tests/support/test_sounds.h"
#endif

namespace pelorin::e2e {
namespace {

#if PELORIN_SOUND_FILES

constexpr std::size_t RATE = 44100;

// What one run left: the recording from the run's start on, the terminal's
// screen after it, the shell's status, and the frames that -O makes of the
// same command before the bed fails.
struct CutBedRun {
  std::vector<std::int16_t> heard;
  std::size_t from = 0;
  std::string screen;
  std::string status;
  std::size_t made = 0;
  std::string piped;  // the bytes of -O
};

const char* const MESSAGE = "Sound file \"cut.flac\" stopped working: Error : flac decoder lost sync.";

// A 110 Hz sine of 400 s in FLAC, which states its length, cut after about
// 4 s of its frames (inside a frame): too long to be held in memory, so it
// streams from its file and fails when the run gets there. A sine of
// 110 Hz moves little from sample to sample, so that a step is the end's
// own, and its periods do not fit the 30 ms of a fade: a fade that went
// back to an earlier frame would step there.
void playCutBed(CutBedRun& run) {
  SoundServer sound;
  Terminal term;
  ASSERT_TRUE(sound.start());
  ASSERT_TRUE(term.start(sound.env));
  test_sounds::writeSound(testDir() + "/whole.flac", test_sounds::sineTone(400, RATE, 110, 0.6));
  std::string whole = readFile(testDir() + "/whole.flac");
  writeFile("cut.flac", whole.substr(0, whole.size() / 100));
  const std::vector<std::string> args = {"-L", "0:0:30", "-i", "file:cut.flac/50"};
  RunResult piped = runPelorin(join({"-Q", "-S", "-O"}, args));
  ASSERT_EQ(piped.status, 1) << piped.err;
  run.made = piped.out.size() / 4;
  run.piped = piped.out;
  ASSERT_NEAR(static_cast<double>(run.made) / RATE, 4.0, 0.5) << "the bed fails about 4 s in";

  run.from = sound.framesRecorded();
  term.type("cd " + shellWord(testDir()) + "; " + livePelorinLine(args, "2026-12-22 11:59:50") +
            "; echo st\"\"atus $?");  // the line typed does not show what it waits for
  term.press("Enter");
  ASSERT_TRUE(term.waitForScreen("status ", 20)) << term.screen();
  // What the server still holds reaches the recording.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.screen = term.screen();
  std::size_t at = run.screen.find("status ");
  run.status = run.screen.substr(at, run.screen.find('\n', at) - at);
  run.heard = sound.stopRecording();
}

// The listener hears the bed at the level that -O has, up to where it ends
// (short of it by no more than the queue that the device held), and no
// further: the run ends there. The terminal shows the bed's message on a line
// of its own and the shell gets status 1.
TEST(DeviceBed, ABedThatFailsIsHeardUpToWhereItEndsAndNamed) {
  SKIP_WITHOUT_SOUND();
  CutBedRun run;
  ASSERT_NO_FATAL_FAILURE(playCutBed(run));
  EXPECT_EQ(run.status, "status 1");
  EXPECT_NE(("\n" + run.screen + "\n").find(std::string("\n") + MESSAGE + "\n"), std::string::npos) << run.screen;
  Span span = soundingSpan(run.heard, run.from);
  ASSERT_TRUE(span.any);
  double heard_s = static_cast<double>(span.last - span.first + 1) / RATE,
         made_s = static_cast<double>(run.made) / RATE;
  EXPECT_GT(heard_s, made_s - 0.4) << "the sound up to the bed's end";
  EXPECT_LT(heard_s, made_s + 0.05) << "sound after the bed's end";
  double heard_level = rmsOf(run.heard, span.first + RATE, RATE);
  double made_level = rmsOf(samples16(run.piped), RATE, RATE);
  EXPECT_NEAR(20 * std::log10(heard_level / made_level), 0, 0.2) << "the bed heard at its level";
}

// The end is heard whole and faded out, as the end of a length is: the
// sound lasts as long as -O makes, with no step from sample to sample above
// -40 dBFS (the sine's own are below it), and its last 5 ms are at least
// 15 dB below the level before the end (a straight 30 ms fade leaves 18.6 to
// 23.4 dB on a tone of about 100 Hz, whatever its phase; an end without one, 0 dB).
TEST(DeviceBed, ABedThatFailsIsFadedOutOnTheDevice) {
  SKIP_WITHOUT_SOUND();
  CutBedRun run;
  ASSERT_NO_FATAL_FAILURE(playCutBed(run));
  Span span = soundingSpan(run.heard, run.from);
  ASSERT_TRUE(span.any);
  ASSERT_GT(span.last, span.first + RATE);
  double heard_s = static_cast<double>(span.last - span.first + 1) / RATE;
  EXPECT_NEAR(heard_s, static_cast<double>(run.made) / RATE, 0.05) << "the queued sound is heard to its end";
  std::vector<std::int16_t> steady(run.heard.begin() + 2 * static_cast<std::ptrdiff_t>(span.first + RATE / 2),
                                   run.heard.begin() + 2 * static_cast<std::ptrdiff_t>(span.last - RATE / 4));
  ASSERT_LT(largestStep(steady), MINUS_40_DBFS) << "the sine steps by itself";
  double level = rmsOf(run.heard, span.last - RATE / 4, RATE / 10);
  ASSERT_GT(level, 10.0 * MINUS_40_DBFS) << "too quiet for a step to show";
  std::vector<std::int16_t> end(run.heard.begin() + 2 * static_cast<std::ptrdiff_t>(span.last - RATE / 4),
                                run.heard.end());
  EXPECT_LT(largestStep(end), MINUS_40_DBFS) << "the sound stops with a step";
  double last = rmsOf(run.heard, span.last + 1 - RATE * 5 / 1000, RATE * 5 / 1000);
  EXPECT_GT(20 * std::log10(level / std::max(last, 1e-9)), 15.0) << "the last 5 ms are not faded";
}

#endif  // PELORIN_SOUND_FILES

}  // namespace
}  // namespace pelorin::e2e
