// Moving the synthesis state on without samples: the noise generator's state
// at any frame, and the channels after a block, must be exactly what
// generating the frames leaves.
#include "synth/seek.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/records.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/noise.h"
#include "synth/sine_table.h"
#include "tests/support/channel_setup.h"
#include "tests/support/every_kind.h"
#include "tests/support/noise_steps.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

void expectSameNoise(const NoiseState& got, const NoiseState& want, std::uint64_t frame) {
  SCOPED_TRACE(testing::Message() << "frame " << frame);
  for (int k = 0; k < NOISE_STAGES; ++k) {
    ASSERT_EQ(got.stage[k].value, want.stage[k].value) << "stage " << k;
    ASSERT_EQ(got.stage[k].delta, want.stage[k].delta) << "stage " << k;
  }
  ASSERT_EQ(got.frame, want.frame);
  ASSERT_EQ(got.draws, want.draws);
}

// In 2^25 frames the stages refresh in whole 512-frame patterns and draw
// 2^26 - 2^16 levels, a whole number of the 65536-draw cycle: one period of
// the generator. Stepping it over a period and more, the seek must agree at
// every point checked, at every position in the stages' pattern (the runs have
// lengths that move the points through it) and from the first frames, where
// the stages have not yet had the history they have later.
TEST(NoiseSeek, AgreesWithTheGeneratorAtPointsSpreadOverAWholePeriod) {
  constexpr std::uint64_t PERIOD = std::uint64_t{1} << 25;
  const int runs[] = {1, 1, 2, 3, 5, 509, 512, 513, 1021, 4093, 4096, 8191};
  std::vector<int> out(8191);
  NoiseState stepped{};
  std::uint64_t frame = 0;
  int checked = 0;
  for (int i = 0; frame < PERIOD + 20000; ++i) {
    expectSameNoise(noiseAt(frame), stepped, frame);
    if (HasFatalFailure()) return;
    ++checked;
    int run = runs[i % std::size(runs)];
    fillNoise(stepped, out.data(), run);
    frame += static_cast<std::uint64_t>(run);
  }
  EXPECT_GT(checked, 15000);
}

// Far into a run, past the frame counter's wrap at 2^32 and beyond, seeking
// and stepping still commute, and the stream repeats with the period.
TEST(NoiseSeek, SeekingAndSteppingCommuteAcrossTheCounterWrap) {
  constexpr std::uint64_t WRAP = std::uint64_t{1} << 32;
  std::vector<int> stepped_out(20000), period_out(20000);
  for (std::uint64_t from : {WRAP - 7000, 3 * WRAP + 12345, (std::uint64_t{1} << 40) - 1}) {
    NoiseState stepped = noiseAt(from);
    fillNoise(stepped, stepped_out.data(), 20000);
    expectSameNoise(noiseAt(from + 20000), stepped, from + 20000);
    if (HasFatalFailure()) return;
    // The same 20000 values one period later in the sequence's own terms.
    NoiseState period = noiseAt(from % (std::uint64_t{1} << 25) + (std::uint64_t{1} << 25));
    fillNoise(period, period_out.data(), 20000);
    EXPECT_EQ(stepped_out, period_out) << "from " << from;
  }
}

TEST(NoiseSeek, TheProcessWideGeneratorStartsWhereTheSeekOfFrameZeroIs) {
  resetState();
  NoiseState start = noiseAt(0);
  expectSameNoise(synth_state.noise, start, 0);
  std::vector<int> sought(3), generated(3);
  fillNoise(start, sought.data(), 3);
  fillNoise(generated.data(), 3);
  EXPECT_EQ(generated, sought);
}

// ---- The channels -------------------------------------------------------

Channel binaural(int amp, int step_a, int step_b, int phase_a, int phase_b) {
  Channel c{};
  c.kind = c.voice.kind = VOICE_BINAURAL;
  c.amp = amp;
  c.step_a = step_a;
  c.step_b = step_b;
  c.phase_a = phase_a;
  c.phase_b = phase_b;
  return c;
}

Channel bell(int ringing, int countdown, int step, int phase) {
  Channel c{};
  c.kind = c.voice.kind = VOICE_BELL;
  c.amp = ringing;
  c.step_a = step;
  c.phase_a = phase;
  c.phase_b = ringing;
  c.step_b = countdown;
  return c;
}

Channel ofKind(VoiceKind kind, int phase_a, int phase_b) {
  Channel c{};
  c.kind = c.voice.kind = kind;
  c.amp = 3000;
  c.phase_a = phase_a;
  c.phase_b = phase_b;
  c.step_a = c.step_b = 123456;
  return c;
}

struct ChannelCase {
  const char* name;
  Channel chan[VOICE_SLOTS];
};

// Generates the frames and moves a copy on without them, in blocks of several
// lengths, and compares every channel after each block.
void compareAdvance(const ChannelCase& c, int rate) {
  resetState();
  init_sin_table();
  out_rate = rate;
  SynthState generated{};
  Channel advanced[VOICE_SLOTS];
  std::memcpy(generated.chan, c.chan, sizeof generated.chan);
  std::memcpy(advanced, c.chan, sizeof advanced);
  generated.noise = noiseAt(0);
  std::vector<std::int16_t> out(2 * 10007);
  for (int frames : {1, 255, 256, 4096, 10007, 512, 3}) {
    generateBlock(generated, out.data(), frames);
    advanceChannels(advanced, frames);
    for (int i = 0; i < VOICE_SLOTS; ++i) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " Hz, block of " << frames << ", channel " << i);
      ASSERT_EQ(advanced[i].kind, generated.chan[i].kind);
      ASSERT_EQ(advanced[i].amp, generated.chan[i].amp);
      ASSERT_EQ(advanced[i].phase_a, generated.chan[i].phase_a);
      ASSERT_EQ(advanced[i].phase_b, generated.chan[i].phase_b);
      ASSERT_EQ(advanced[i].step_a, generated.chan[i].step_a);
      ASSERT_EQ(advanced[i].step_b, generated.chan[i].step_b);
      ASSERT_EQ(advanced[i].strike_due, generated.chan[i].strike_due);
    }
  }
}

TEST(ChannelSeek, LeavesTheChannelsAsGeneratingTheFramesDoes) {
  const int MAX = 2147483647, MIN = -2147483647 - 1;
  const ChannelCase cases[] = {
      {"binaural tones, forwards, backwards and at the ends of the step range",
       {binaural(1638, 20000000, 19000000, 0, 5), binaural(819, 5000000, -3000000, 0x3FFFFFFF, 17),
        binaural(4096, MAX, MIN, 0x20000000, 0x3FFFFFF0), binaural(-4096, 1, -1, 0, 0)}},
      {"bells mid-countdown, just struck, dying out within a block, and struck at 0",
       {bell(4096, 2205, 40000000, 0), bell(3000, 7, 50000000, 12345), bell(30, 100, 60000000, 999),
        bell(0, 2205, 70000000, 4242), bell(1, 0, 80000000, 1), bell(12, 3, -90000000, 0x3FFFFFFF)}},
      {"bells of negative and extreme amplitudes and countdowns",
       {bell(-4096, 2205, 40000000, 0), bell(-5, 10, 123, 0), bell(MAX, 3, MAX, 0), bell(MIN, 0, MIN, 7),
        bell(4096, -1, 40000000, 0), bell(2000, MAX, 40000000, 3)}},
      {"pink noise, off and a value that is no kind keep their phases",
       {ofKind(VOICE_PINK, 11, 22), ofKind(VOICE_OFF, 33, 44), ofKind(static_cast<VoiceKind>(99), 55, 66),
        binaural(1000, 300000, 310000, 1, 2), bell(2048, 1000, 4000000, 3)}},
  };
  for (int rate : {44100, 8000, 19}) {
    for (const ChannelCase& c : cases) {
      compareAdvance(c, rate);
      if (HasFatalFailure()) return;
    }
  }
}

// Every kind in every slot, beside every other kind.
TEST(ChannelSeek, CoversEveryKind) {
  std::vector<VoiceKind> kinds = everyVoiceKind();
  for (int rate : {44100, 8000}) {
    for (std::size_t shift = 0; shift < kinds.size(); ++shift) {
      ChannelCase c{"every kind", {}};
      for (int i = 0; i < VOICE_SLOTS; ++i)
        setVoiceOf(c.chan[i], kinds[(i + shift) % kinds.size()], i + VOICE_SLOTS * static_cast<int>(shift), rate);
      compareAdvance(c, rate);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace pelorin
