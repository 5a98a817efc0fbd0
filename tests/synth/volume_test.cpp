#include "synth/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/settings.h"
#include "synth/block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "tests/support/channel_setup.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

void freshRun() {
  resetState();
  init_sin_table();
}

// The frames of a 30 ms glide at 44100 Hz.
constexpr int GLIDE_FRAMES = 1323;

// A loud binaural tone, in both ears near full scale: each output sample
// stands for its sum, so a gain shows in every one.
void loudTone() { setBinaural(chan[0], 200, 10, ampOf(90), out_rate); }

std::vector<std::int16_t> generate(int frames) {
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
  generateBlock(out.data(), frames);
  return out;
}

TEST(Volume, GainsOfTheRangeAndItsEnds) {
  EXPECT_EQ(volumeGain(0), UNITY_GAIN);
  EXPECT_EQ(volumeGain(-60), 525533);    // 0.50119 of unity
  EXPECT_EQ(volumeGain(200), 10485760);  // +20 dB: 10 times
  EXPECT_EQ(volumeGain(-600), 1049);     // -60 dB: a thousandth
  EXPECT_EQ(volumeGain(-601), 1049);     // clamped to the range
  EXPECT_EQ(volumeGain(201), 10485760);
  for (int t = -600; t < 200; ++t) ASSERT_LT(volumeGain(t), volumeGain(t + 1)) << t;
}

TEST(Volume, SetIsClampedToTheRangeAndMutingKeepsIt) {
  resetVolume();
  EXPECT_EQ(volumeTenths(), 0);
  setVolume(35);
  EXPECT_EQ(volumeTenths(), 35);
  setVolume(1000);
  EXPECT_EQ(volumeTenths(), 200);
  setVolume(-1000);
  EXPECT_EQ(volumeTenths(), -600);
  setMuted(true);
  EXPECT_TRUE(volumeMuted());
  setVolume(-30);
  EXPECT_EQ(volumeTenths(), -30);
  EXPECT_TRUE(volumeMuted());
  setMuted(false);
  EXPECT_FALSE(volumeMuted());
  resetVolume();
}

// A change of volume glides from the old gain to the new one over 30 ms of
// output, a frame at a time, and no faster or slower.
TEST(Volume, ChangesGlideOver30ms) {
  freshRun();
  startLevel(0, 0);
  setVolume(-200);  // -20 dB: a tenth
  followVolume(synth_state.level);
  Level level = synth_state.level;
  std::vector<int> gains;
  for (int f = 0; f < GLIDE_FRAMES + 10; ++f) {
    gains.push_back(level.gain);
    advanceLevel(level, 1);
  }
  EXPECT_EQ(gains[0], UNITY_GAIN);
  EXPECT_EQ(gains[GLIDE_FRAMES], volumeGain(-200));
  EXPECT_GT(gains[GLIDE_FRAMES - 1], volumeGain(-200));
  EXPECT_EQ(gains.back(), volumeGain(-200));
  // In a straight line: each step the same within a unit.
  int step = gains[1] - gains[0];
  for (int f = 1; f <= GLIDE_FRAMES; ++f) ASSERT_NEAR(gains[f] - gains[f - 1], step, 1) << f;
  // Generating the frames moves the level as advanceLevel does.
  loudTone();
  Level walked = synth_state.level;
  generate(700);
  advanceLevel(walked, 700);
  EXPECT_EQ(synth_state.level.gain, walked.gain);
  EXPECT_EQ(synth_state.level.glide_left, walked.glide_left);
  EXPECT_EQ(walked.glide_left, GLIDE_FRAMES - 700);
  resetVolume();
}

TEST(Volume, MutingGlidesToSilenceAndBack) {
  freshRun();
  startLevel(-60, 0);
  loudTone();
  setMuted(true);
  followVolume(synth_state.level);
  std::vector<std::int16_t> out = generate(GLIDE_FRAMES + 500);
  EXPECT_NE(out[0], 0);
  for (int f = GLIDE_FRAMES; f < GLIDE_FRAMES + 500; ++f) ASSERT_EQ(out[2 * f], 0) << f;
  setMuted(false);
  followVolume(synth_state.level);
  generate(GLIDE_FRAMES);
  EXPECT_EQ(synth_state.level.gain, volumeGain(-60));
  resetVolume();
}

// At unity the samples are those of a run without a level; at a gain each is
// the unscaled one times the gain within one step; at +20 dB a loud tone
// saturates at the range's ends and never wraps round, and the samples that
// saturated are counted.
TEST(Volume, GainScalesSaturatesAndCounts) {
  freshRun();
  loudTone();
  std::vector<std::int16_t> plain = generate(20000);
  EXPECT_EQ(synth_state.clipped, 0u);
  for (int tenths : {0, -60, -200, 35, 200}) {
    SCOPED_TRACE(tenths);
    freshRun();
    startLevel(tenths, 0);
    loudTone();
    std::vector<std::int16_t> out = generate(20000);
    double gain = std::pow(10.0, tenths / 200.0);
    std::uint64_t saturated = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      double exact = plain[i] * gain;
      if (exact >= 32767 || exact <= -32768) {
        ASSERT_TRUE(out[i] == 32767 || out[i] == -32768) << i;
        ASSERT_EQ(out[i] > 0, plain[i] > 0) << i;  // never wrapped to the other sign
      } else {
        // Within half a step of the gain's share of the unscaled sample's
        // own rounding, and half a step of its own.
        ASSERT_NEAR(out[i], exact, tenths == 0 ? 0 : (1 + gain) / 2 + 0.01) << i;
      }
      saturated += exact > 32768 || exact < -32769;
    }
    EXPECT_NEAR(static_cast<double>(synth_state.clipped), static_cast<double>(saturated), out.size() / 100.0);
    if (tenths <= 0) {
      EXPECT_EQ(synth_state.clipped, 0u);
    }
    if (tenths == 200) {
      EXPECT_GT(synth_state.clipped, out.size() / 2);
    }
  }
  resetVolume();
}

// The fade falls in a straight line to 0 at the length's last frame, and the
// frames past the length are silent and never counted as clipped.
TEST(Volume, FadeFallsToSilenceAtTheLastFrame) {
  freshRun();
  loudTone();
  std::vector<std::int16_t> plain = generate(4000);
  freshRun();
  startLevel(0, 1000);
  synth_state.level.frames_left = 3000;
  loudTone();
  std::vector<std::int16_t> out = generate(4000);
  for (int f = 0; f < 2000; ++f) ASSERT_EQ(out[2 * f], plain[2 * f]) << f;
  for (int f = 2000; f < 3000; ++f) {
    double line = plain[2 * f] * (2999.0 - f) / 1000.0;
    ASSERT_NEAR(out[2 * f], line, 1) << f;
  }
  EXPECT_EQ(out[2 * 2999], 0);
  for (int f = 3000; f < 4000; ++f) ASSERT_EQ(out[2 * f], 0) << f;
  EXPECT_EQ(synth_state.level.frames_left, 0);
  resetVolume();
}

TEST(Volume, SaturationPastTheLengthIsNotCounted) {
  freshRun();
  startLevel(200, 0);
  synth_state.level.frames_left = 100;
  loudTone();
  generate(4000);
  EXPECT_LE(synth_state.clipped, 200u);
  EXPECT_GT(synth_state.clipped, 0u);
  resetVolume();
}

TEST(Volume, ClipsAreNotedFromTheFirstBlockThatHasThem) {
  resetVolume();
  noteClipped(0, 1000);
  EXPECT_EQ(clippedSamples(), 0u);
  noteClipped(5, 2000);
  noteClipped(7, 3000);
  EXPECT_EQ(clippedSamples(), 12u);
  EXPECT_EQ(firstClipTime(), 2000);
  resetVolume();
  EXPECT_EQ(clippedSamples(), 0u);
}

}  // namespace
}  // namespace pelorin
