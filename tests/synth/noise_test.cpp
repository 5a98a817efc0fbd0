#include "synth/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "synth/block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

TEST(PinkNoise, FirstSeedsAndValues) {
  resetState();
  // Frame n draws one seed for the white level and one per trailing one bit of n.
  struct Frame {
    int value, last_seed;
  } frames[] = {{-52296, 150}, {-46709, 57306}, {23848, 103582}, {-51581, 26464}};
  for (const Frame& f : frames) {
    EXPECT_EQ(noiseValue(), f.value);
    EXPECT_EQ(noiseSeed(), f.last_seed);
  }
  EXPECT_EQ(nt_off, 4u);
}

// The generator written out step by step, to hold the fast one to the same stream.
struct ReferenceNoise {
  long long seed = 2;
  long long value[NOISE_STAGES] = {}, delta[NOISE_STAGES] = {};
  std::uint32_t frame = 0;

  long long level() {
    seed = seed * 75 % 131074;
    return (seed - 65535) * 3276;
  }
  long long next() {
    std::uint32_t n = frame++;
    long long sum = level();
    for (int k = 0; k < NOISE_STAGES; ++k) {
      std::uint32_t run = (1u << (k + 1)) - 1;
      if ((n & run) == run) {
        long long target = level();
        long long diff = target - value[k];
        long long div = 1LL << (k + 1);
        delta[k] = diff / div;  // truncates toward zero, like the generator
      }
      value[k] += delta[k];
      sum += value[k];
    }
    EXPECT_GE(sum, -2146861080LL);
    EXPECT_LE(sum, 2146992120LL);
    // Arithmetic shift: rounding toward minus infinity.
    return sum >= 0 ? sum / 4096 : -((-sum + 4095) / 4096);
  }
};

TEST(PinkNoise, MatchesTheStepByStepGeneratorOverManyStageCycles) {
  resetState();
  ReferenceNoise seeds;
  for (int expected : {150, 11250, 57306, 103582, 35284, 24820, 26464}) {
    seeds.level();
    EXPECT_EQ(seeds.seed, expected);
  }
  ReferenceNoise reference;
  int low = 0, high = 0;
  for (int i = 0; i < (1 << 20); ++i) {
    int expected = static_cast<int>(reference.next());
    int got = noiseValue();
    ASSERT_EQ(got, expected) << "frame " << i;
    low = std::min(low, got);
    high = std::max(high, got);
  }
  EXPECT_GE(low, -524137);
  EXPECT_LE(high, 524167);
}

TEST(PinkNoise, FrameCounterWrapsAroundWithoutFault) {
  resetState();
  nt_off = 0xFFFFFFFFu;  // all 32 bits set: every stage is refreshed
  noiseValue();
  EXPECT_EQ(nt_off, 0u);
  ReferenceNoise reference;
  for (int k = 0; k < 10; ++k) reference.level();  // white level plus nine stages
  EXPECT_EQ(noiseSeed(), reference.seed);
}

TEST(PinkNoise, BlocksFollowTheGeneratorAcrossTheCounterWrap) {
  resetState();
  init_sin_table();
  chan[0].kind = chan[0].voice.kind = VOICE_PINK;
  chan[0].amp = 4096;
  ReferenceNoise reference;
  // Odd block lengths and a start just short of the wrap move the frames off
  // every boundary that a faster generator might rely on.
  reference.frame = nt_off = 0xFFFFFFFFu - 3000;
  std::vector<std::int16_t> out(2 * 1021);
  for (int block = 0; block < 8; ++block) {
    generateBlock(out.data(), 1021);
    for (int f = 0; f < 1021; ++f) {
      int expected = static_cast<int>(reference.next() * 4096 >> 16);
      ASSERT_EQ(out[2 * f], expected) << "block " << block << ", frame " << f;
      ASSERT_EQ(out[2 * f + 1], expected);
    }
  }
  EXPECT_EQ(nt_off, reference.frame);
}

}  // namespace
}  // namespace pelorin
