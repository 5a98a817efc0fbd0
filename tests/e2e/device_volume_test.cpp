// The volume and the fade-out timer on the sound device, as played: the
// device receives the bytes that -O writes with the same options, and on a
// sound server of the test's own a lower volume is heard that much lower.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "e2e/sound.h"

namespace pelorin::e2e {
namespace {

// A live run (no -S), with the clock frozen, and a render from the start:
// each with a volume and a fade, on a device that writes every frame it is
// given, against -O with the same options and clock.
TEST(DeviceVolume, TheDeviceReceivesTheBytesOfMinusOAtTheVolumeWithTheFade) {
  SKIP_WITHOUT_SOUND();
  std::string seq = writeFile("change.seq", "a: 200+10/40 pink/10\nb: 300+4/45\n11:00 a\n12:00:02 b\n13:00 a\n");
  struct Case {
    std::string clock;
    std::vector<std::string> args;
  } cases[] = {
      {"2026-12-22 12:00:00", {"-v", "-6", "-F", "0:0:2", "-L", "0:0:5", seq}},
      {"2026-12-22 12:00:00", {"-v", "6", "-L", "0:0:4", seq}},  // loud enough to clip
      {"", {"-S", "-v", "-12.5", "-F", "0:0:3", "-L", "0:0:4", seq}},
  };
  for (const Case& c : cases) {
    std::string label = c.clock;
    for (const std::string& a : c.args) label += " " + a;
    SCOPED_TRACE(label);
    std::string captured = testDir() + "/captured.raw";
    unlink(captured.c_str());
    RunOptions options = playingOn(alsaConfig({{"capture", captured}}), "capture");
    options.frozen_at = c.clock;
    RunResult played = runPelorin(c.args, options);
    EXPECT_EQ(played.status, 0) << played.err;
    RunOptions piping;
    piping.frozen_at = c.clock;
    RunResult piped = runPelorin(join({"-O"}, c.args), piping);
    ASSERT_EQ(piped.status, 0);
    std::string bytes = readFile(captured);
    std::string expected = asPlayed(piped.out, 16, 44100);
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
  }
}

// Played on a sound server and recorded: -v -6 is heard 6.0 dB below the
// same session without it, and -F fades the end to silence.
TEST(DeviceVolume, ALowerVolumeIsHeardThatMuchLower) {
  SKIP_WITHOUT_SOUND();
  std::vector<double> levels;
  for (const char* volume : {"0", "-6"}) {
    SoundServer sound;
    ASSERT_TRUE(sound.start());
    RunResult played =
        runPelorin({"-S", "-v", volume, "-F", "0:0:1", "-L", "0:0:3", "-i", "200+10/40"}, sound.runOptions());
    EXPECT_EQ(played.status, 0) << played.err;
    std::vector<std::int16_t> heard = sound.stopRecording();
    Span span = soundingSpan(heard);
    ASSERT_TRUE(span.any);
    levels.push_back(rmsOf(heard, span.first + 22050, 44100));
    // Halfway through the fade, half the level; its last 50 ms, below a twentieth.
    std::size_t end = span.first + 3 * 44100;
    ASSERT_GE(heard.size() / 2, end);
    EXPECT_NEAR(rmsOf(heard, end - 22050 - 1102, 2205) / levels.back(), 0.5, 0.05) << volume;
    EXPECT_LT(rmsOf(heard, end - 2205, 2205), levels.back() * 0.05) << volume;
  }
  double db = 20 * std::log10(levels[1] / levels[0]);
  std::printf("-v -6 heard at %.2f dB against -v 0\n", db);
  EXPECT_NEAR(db, -6.0, 0.1);
}

}  // namespace
}  // namespace pelorin::e2e
