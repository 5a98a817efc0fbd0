#include "synth/block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "output/gather.h"
#include "output/sink.h"
#include "synth/block_write.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/sine_table.h"
#include "tests/support/channel_setup.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// A fresh run with the sine table built and the channels all off.
void freshRun() {
  resetState();
  init_sin_table();
}

// With every channel off the block is silence and the pink generator stands
// still; the next block with a pink voice hears the noise that running on
// would have reached: the values from frame 1000 of a generator that ran.
TEST(Mix, AllChannelsOffIsSilenceAndThePinkNoiseResumesWhereItWouldBe) {
  freshRun();
  std::vector<std::int16_t> out(2 * 1000, 7);
  generateBlock(out.data(), 1000);
  for (std::int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(synth_state.noise.frame, 0u);
  NoiseState ran{};
  std::vector<int> noise(1000 + 300);
  fillNoise(ran, noise.data(), 1000 + 300);
  setPink(chan[2], 4096);
  generateBlock(out.data(), 300);
  for (int f = 0; f < 300; ++f) {
    int expected = (noise[1000 + f] * 4096) >> 16;
    ASSERT_EQ(out[2 * f], expected) << "frame " << f;
    ASSERT_EQ(out[2 * f + 1], expected) << "frame " << f;
  }
  EXPECT_EQ(synth_state.noise.frame, 1300u);
}

TEST(Mix, PhaseAdvancesBeforeItIsRead) {
  freshRun();
  // A quarter cycle per frame: the first frame already reads entry 4096, the peak.
  setFixedTone(chan[0], 4096, 4096, 12288);
  std::int16_t out[8];
  generateBlock(out, 4);
  // The left side reads entries 4096, 8192, 12288, 0 and the right 12288, 8192, 4096, 0. At the
  // peak, 524287 * 4096 >> 16 is 32767; the negative peak rounds down to -32768.
  std::int16_t expected[8] = {32767, -32768, 0, 0, -32768, 32767, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << "value " << i;
  EXPECT_EQ(chan[0].phase_a, 0);  // four quarters: one whole cycle, masked back to 0
}

TEST(Mix, NegativeStepRunsThePhaseBackwards) {
  freshRun();
  setFixedTone(chan[0], 4096, 4096, 0);
  chan[0].step_b = -(4096 << 16);
  std::int16_t out[2];
  generateBlock(out, 1);
  // One step back from 0 is -(2^28), which the 30-bit phase mask turns into 3 * 2^28, three
  // quarters of a cycle.
  EXPECT_EQ(chan[0].phase_b, 12288 << 16);
  EXPECT_EQ(out[1], -32768);
}

TEST(Mix, PinkAddsTheSameNoiseToBothSides) {
  freshRun();
  setPink(chan[2], 4096);
  std::int16_t out[8];
  generateBlock(out, 4);
  int noise[4] = {-52296, -46709, 23848, -51581};
  for (int f = 0; f < 4; ++f) {
    // The shift rounds down, also below zero: -52296 / 16 is -3268.5 and gives -3269.
    int expected = (noise[f] * 4096) >> 16;
    EXPECT_EQ(out[2 * f], expected) << "frame " << f;
    EXPECT_EQ(out[2 * f + 1], expected) << "frame " << f;
  }
}

TEST(Mix, OverloadSaturatesInsteadOfWrapping) {
  struct Case {
    int amp;
    int voices;
  } cases[] = {{4096, 8}, {4096, 2}, {INT_MAX, 8}, {INT_MIN, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.voices << " voices at " << c.amp);
    freshRun();
    for (int i = 0; i < c.voices; ++i) setFixedTone(chan[i], c.amp, 4096, 12288);
    std::int16_t out[2];
    generateBlock(out, 1);
    EXPECT_EQ(out[0], c.amp > 0 ? 32767 : -32768);
    EXPECT_EQ(out[1], c.amp > 0 ? -32768 : 32767);
  }
}

TEST(Mix, SumsThatFitAreUntouchedByTheClamp) {
  freshRun();
  // Two voices whose own products exceed 32 bits but cancel in the sum.
  setFixedTone(chan[0], INT_MAX, 4096, 4096);
  // The clamp may act only on the finished sum. Clamped after each voice, the left side would sit
  // at the negative limit before the third voice is added and come out near -16385 instead of
  // 16383.
  setFixedTone(chan[1], INT_MAX, 12288, 12288);
  setFixedTone(chan[2], 2048, 4096, 12288);
  std::int16_t out[2];
  generateBlock(out, 1);
  EXPECT_EQ(out[0], (524287 * 2048) >> 16);
  EXPECT_EQ(out[1], (-524287 * 2048) >> 16);
}

// A bed whose level moves in the block moves on every frame: at block frame
// f its gain is amp + floor((amp_end - amp) f / frames), through every run of
// the block, up or down, so that the next block starts where this one aims.
TEST(Mix, ABedsLevelMovesOnEveryFrameOfTheBlock) {
  const int frames = 4096;
  std::vector<std::int16_t> bed(2 * frames);
  for (int f = 0; f < frames; ++f) {
    bed[2 * f] = static_cast<std::int16_t>(30000 - 7 * f);
    bed[2 * f + 1] = static_cast<std::int16_t>(-20000 + 3 * f);
  }
  struct Case {
    int from, to;
  } cases[] = {{65536, 0}, {0, 65536}, {65536, 60000}, {1000, 1003}, {-5000, 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    freshRun();
    setBed(chan[2], 0, 0);
    chan[2].amp = c.from;
    chan[2].amp_end = c.to;
    BedFrames beds{};
    beds.slot[2] = bed.data();
    std::vector<std::int16_t> out(2 * frames);
    generateBlock(synth_state, beds, out.data(), frames);
    for (int f = 0; f < frames; ++f) {
      std::int64_t change = std::int64_t{c.to} - c.from, moved = change * f;
      std::int64_t gain = c.from + (moved >= 0 ? moved / frames : -((-moved + frames - 1) / frames));
      for (int side : {0, 1})
        ASSERT_EQ(out[2 * f + side], static_cast<std::int16_t>((gain * bed[2 * f + side]) >> 16))
            << "frame " << f << " side " << side;
    }
  }
}

// A bed adds its frames at its amplitude to the same sums as every voice: at
// 100 % they are the output, at other amplitudes scaled on the bed's finer
// scale, and with a tone at its peak on top they saturate, never wrap, on
// both sides.
TEST(Mix, ABedAddsItsFramesAtItsAmplitude) {
  std::vector<std::int16_t> bed = {32767, -32768, 1000, -1000, 1, -1, 12345, 0};
  struct Case {
    int amp;  // 4096 is 100 %
    bool tone;
    std::vector<std::int16_t> out;
  } cases[] = {
      {4096, false, {32767, -32768, 1000, -1000, 1, -1, 12345, 0}},
      {2048, false, {16383, -16384, 500, -500, 0, -1, 6172, 0}},
      {1638, false, {13106, -13107, 399, -400, 0, -1, 4937, 0}},  // 40 % is 1638.4 / 4096, as 26214 / 65536
      {4096, true, {32767, -32768}},
      {-4096, false, {-32767, 32767, -1000, 1000, -1, 1, -12345, 0}},
      {INT_MAX / 16, false, {32767, -32768, 32767, -32768, 32767, -32768, 32767, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amp << (c.tone ? " under a tone" : ""));
    freshRun();
    setBed(chan[3], 0, c.amp);
    if (c.amp == 1638) chan[3].amp = chan[3].amp_end = toInt(1638.4 * 16);
    if (c.tone) setFixedTone(chan[0], 4096, 4096, 12288);
    BedFrames frames{};
    frames.slot[3] = bed.data();
    std::vector<std::int16_t> out(c.out.size());
    generateBlock(synth_state, frames, out.data(), static_cast<int>(out.size() / 2));
    EXPECT_EQ(out, c.out);
    // Without its frames the bed is silent.
    freshRun();
    setBed(chan[3], 0, c.amp);
    generateBlock(out.data(), static_cast<int>(out.size() / 2));
    EXPECT_EQ(out, std::vector<std::int16_t>(out.size(), 0));
  }
}

TEST(Bell, DecaysEveryTwentiethOfASecond) {
  freshRun();
  setStruckBell(chan[0], 4096, 0, out_rate);  // step 0: reads entry 0, silent, but the bell still decays
  EXPECT_EQ(chan[0].step_b, 2205);
  std::vector<std::int16_t> out(2 * 2206);
  std::vector<int> amps{chan[0].phase_b};
  for (int step = 0; step < 80 && chan[0].phase_b; ++step) {
    // The countdown starts at 2205 and the bell decays when it falls below 0, so 2205 frames bring
    // it to 0 and one more triggers the step.
    generateBlock(out.data(), 2205);
    ASSERT_EQ(chan[0].phase_b, amps.back()) << "no decay before 2206 frames";
    generateBlock(out.data(), 1);
    amps.push_back(chan[0].phase_b);
  }
  ASSERT_GE(amps.size(), 5u);
  // Each step takes off a twelfth, rounded towards zero, and 1 more: 4096 - 341 - 1 = 3754. Below
  // 12 the twelfth is 0, and the extra 1 is what still brings the bell to silence.
  EXPECT_EQ(amps[1], 3754);
  EXPECT_EQ(amps[2], 3441);
  EXPECT_EQ(amps[3], 3154);
  EXPECT_EQ(amps.size(), 74u) << "silent at the 73rd decay step";
  EXPECT_EQ(amps.back(), 0);
  EXPECT_EQ(amps[72], 1);
}

TEST(Bell, RingsOnTheSineAndFreezesWhenSilent) {
  freshRun();
  setStruckBell(chan[0], 4096, 4096 << 16, out_rate);
  std::int16_t out[2];
  generateBlock(out, 1);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(chan[0].step_b, 2204);

  chan[0].phase_b = 0;  // a silent bell: neither its phase nor its countdown moves
  int phase = chan[0].phase_a;
  generateBlock(out, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(chan[0].phase_a, phase);
  EXPECT_EQ(chan[0].step_b, 2204);
}

TEST(Bell, StruckAtZeroStaysSilentAndStill) {
  freshRun();
  setStruckBell(chan[0], 0, 1000, out_rate);
  std::vector<std::int16_t> out(2 * 4096);
  generateBlock(out.data(), 4096);
  for (std::int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(chan[0].phase_a, 0);
  EXPECT_EQ(chan[0].step_b, 2205);
}

TEST(Bell, HugeAmplitudeDecaysWithoutOverflow) {
  freshRun();
  for (int amp : {INT_MAX, INT_MIN}) {
    setStruckBell(chan[0], amp, 4096 << 16, out_rate);
    std::vector<std::int16_t> out(2 * 2206 * 4);
    // Four decay steps from either end of the int range. The 8824 quarter-cycle steps make 2206
    // whole cycles, so the phase is back at 0 for the second strike.
    generateBlock(out.data(), 2206 * 4);
    EXPECT_EQ(out[0], amp > 0 ? 32767 : -32768);
  }
}

TEST(Conversion, EightBitIsTheHighBytePlus128) {
  std::int16_t values[] = {-1, -256, -257, -32768, 0, 32767, 255, 256};
  // The low byte is dropped without rounding: -257 is 0xFEFF, and 0xFE + 128 wraps to 126.
  unsigned char expected[] = {127, 127, 126, 0, 128, 255, 128, 129};
  convertBlock(values, 8, 0);
  EXPECT_EQ(std::memcmp(values, expected, sizeof expected), 0);
}

TEST(Conversion, SwappedAndPlainSixteenBit) {
  std::int16_t values[] = {0x1234, -2, 0};
  convertBlock(values, 3, 2);
  EXPECT_EQ(static_cast<std::uint16_t>(values[0]), 0x3412);
  EXPECT_EQ(static_cast<std::uint16_t>(values[1]), 0xFEFF);
  EXPECT_EQ(values[2], 0);
  convertBlock(values, 3, 1);
  EXPECT_EQ(static_cast<std::uint16_t>(values[0]), 0x3412);
}

// Budget runs: outChunk writes into a temporary file through out_fd.
class Budget : public testing::Test {
 protected:
  void SetUp() override {
    freshRun();
    opt_Q = 1;
    path_ = testing::TempDir() + "pelorin-budget-" + std::to_string(getpid()) + ".raw";
    opt_o = path_.c_str();
  }
  void TearDown() override {
    resetState();
    unlink(path_.c_str());
  }
  long long fileSize() {
    struct stat st {};
    stat(path_.c_str(), &st);
    return st.st_size;
  }
  // Opens the file with every block written as it is made, as into a pipe, so
  // that the file's size shows what each outChunk wrote.
  void openDirect() {
    setup_device();
    startOutput();
    resetGather();
  }
  // Calls outChunk until it ends the run; returns the file size after each call.
  std::vector<long long> runToTheEnd(int& status) {
    std::vector<long long> sizes;
    status = -1;
    for (int i = 0; i < 1000 && status < 0; ++i) {
      try {
        outChunk();
      } catch (const Exit& end) {
        status = end.status;
      }
      sizes.push_back(fileSize());
    }
    return sizes;
  }
  std::string path_;
};

TEST_F(Budget, OneSecondIsTenFullBlocksAndAShortOne) {
  openDirect();
  byte_count = 176400;
  int status = 0;
  std::vector<long long> sizes = runToTheEnd(status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(sizes.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sizes[i], 16384LL * (i + 1));
  // 176400 bytes less ten blocks of 16384 leaves 12560. The call that writes this rest also ends
  // the run, hence 11 sizes and not 12.
  EXPECT_EQ(sizes[10] - sizes[9], 12560);
}

TEST_F(Budget, ExactlyOneBlock) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    // Repeats the fixture's setup, because the first round has run to its end. The 8-bit round
    // must also start the file over, as its block is only half as long.
    resetState();
    opt_Q = 1;
    opt_o = path_.c_str();
    init_sin_table();
    out_mode = mode;
    openDirect();
    byte_count = out_bsiz;
    int status = 0;
    std::vector<long long> sizes = runToTheEnd(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sizes, std::vector<long long>{out_bsiz});
  }
}

TEST_F(Budget, NoBudgetWritesFullBlocksAndGoesOn) {
  out_mode = 0;
  openDirect();
  // Both -1 and 0 mean no limit, and neither may be counted down.
  for (long long budget : {-1LL, 0LL}) {
    byte_count = budget;
    outChunk();
    outChunk();
    EXPECT_EQ(byte_count, budget);
  }
  EXPECT_EQ(fileSize(), 4 * 8192);
}

TEST_F(Budget, BeyondFourGigabytesIsCountedExactly) {
  openDirect();
  // About 15.2 billion bytes, far beyond 32 bits, so a count cut short anywhere would show after a
  // single block.
  byte_count = 86399LL * 176400 + 16384;
  outChunk();
  EXPECT_EQ(byte_count, 86399LL * 176400);
}

}  // namespace
}  // namespace pelorin
