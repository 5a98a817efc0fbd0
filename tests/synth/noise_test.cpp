#include "synth/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "synth/block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "tests/support/channel_setup.h"
#include "tests/support/noise_steps.h"
#include "tests/support/reference_noise.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// The generator's latest seed, from the draws its state has taken.
int latestSeed() { return seedAfter(synth_state.noise.draws); }

TEST(PinkNoise, FirstSeedsAndValues) {
  resetState();
  // Frame n draws one seed for the white level and one per trailing one bit of n.
  struct Frame {
    int value, last_seed;
  } frames[] = {{-52296, 150}, {-46709, 57306}, {23848, 103582}, {-51581, 26464}};
  for (const Frame& f : frames) {
    int value = 0;
    fillNoise(&value, 1);
    EXPECT_EQ(value, f.value);
    EXPECT_EQ(latestSeed(), f.last_seed);
  }
  EXPECT_EQ(synth_state.noise.frame, 4u);
}

TEST(PinkNoise, MatchesTheStepByStepGeneratorOverManyStageCycles) {
  resetState();
  ReferenceNoise seeds;
  for (int expected : {150, 11250, 57306, 103582, 35284, 24820, 26464}) {
    nextReferenceLevel(seeds);
    EXPECT_EQ(seeds.seed, expected);
  }
  ReferenceNoise reference;
  std::vector<int> run(4096);
  int low = 0, high = 0;
  for (int i = 0; i < (1 << 20); i += 4096) {
    fillNoise(run.data(), 4096);
    for (int f = 0; f < 4096; ++f) {
      int expected = nextReferenceNoise(reference);
      ASSERT_GE(reference.sum, -2146861080LL);
      ASSERT_LE(reference.sum, 2146992120LL);
      ASSERT_EQ(run[f], expected) << "frame " << i + f;
      low = std::min(low, run[f]);
      high = std::max(high, run[f]);
    }
  }
  EXPECT_GE(low, -524137);
  EXPECT_LE(high, 524167);
}

TEST(PinkNoise, FrameCounterWrapsAroundWithoutFault) {
  resetState();
  synth_state.noise.frame = 0xFFFFFFFFu;  // all 32 bits set: every stage is refreshed
  int value = 0;
  fillNoise(&value, 1);
  EXPECT_EQ(synth_state.noise.frame, 0u);
  ReferenceNoise reference;
  for (int k = 0; k < 10; ++k) nextReferenceLevel(reference);  // white level plus nine stages
  EXPECT_EQ(latestSeed(), reference.seed);
}

TEST(PinkNoise, BlocksFollowTheGeneratorAcrossTheCounterWrap) {
  resetState();
  init_sin_table();
  setPink(chan[0], 4096);
  ReferenceNoise reference;
  // Odd block lengths and a start just short of the wrap move the frames off
  // every boundary that a faster generator might rely on.
  reference.frame = synth_state.noise.frame = 0xFFFFFFFFu - 3000;
  std::vector<std::int16_t> out(2 * 1021);
  for (int block = 0; block < 8; ++block) {
    generateBlock(out.data(), 1021);
    for (int f = 0; f < 1021; ++f) {
      int expected = static_cast<int>(static_cast<long long>(nextReferenceNoise(reference)) * 4096 >> 16);
      ASSERT_EQ(out[2 * f], expected) << "block " << block << ", frame " << f;
      ASSERT_EQ(out[2 * f + 1], expected);
    }
  }
  EXPECT_EQ(synth_state.noise.frame, reference.frame);
}

}  // namespace
}  // namespace pelorin
