#include "app/loop.h"

#include <gtest/gtest.h>

#include "core/records.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "output/block_size.h"
#include "output/sink.h"
#include "sequence/time_line.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

constexpr int H = 3600000;

// Sizes the block as the output setup does, without opening anything.
void sizeBlocks(int rate, int bits) {
  out_rate = rate;
  out_mode = bits == 8 ? 0 : 1;
  BlockSize size = blockSizing(rate);
  out_blen = size.blen;
  out_buf_ms = size.ms;
  out_buf_lo = size.lo;
  out_bps = bits == 8 ? 2 : 4;
}

class LoopTest : public testing::Test {
 protected:
  void SetUp() override {
    resetState();
    fast_mult = 1;
  }
  void TearDown() override { resetState(); }
};

TEST_F(LoopTest, GroupSizeReachesTwoSecondsOfBlocks) {
  struct Case {
    int rate, group, ms, lo;
  } cases[] = {
      {44100, 22, 92, 57659}, {48000, 24, 85, 21845}, {8000, 32, 64, 0}, {32000, 32, 64, 0}, {22050, 22, 92, 57659},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    sizeBlocks(c.rate, 16);
    LoopClock clock = startClock();
    EXPECT_EQ(clock.group_size, c.group);
    EXPECT_EQ(clock.extra_advance, 0);
    EXPECT_EQ(clock.fraction, 0);
    EXPECT_EQ(out_buf_ms, c.ms);
    EXPECT_EQ(out_buf_lo, c.lo);
    // The group is the smallest number of whole-millisecond blocks that reach 2000 ms.
    EXPECT_GE(clock.group_size * c.ms, 2000);
    EXPECT_LT((clock.group_size - 1) * c.ms, 2000);
  }
}

TEST_F(LoopTest, FractionsAddUpExactlyOver65536Blocks) {
  sizeBlocks(44100, 16);
  LoopClock clock = startClock();
  long long total = 0;
  for (int i = 0; i < 65536; ++i) {
    int before = now;
    advanceClock(clock);
    total += (now - before + DAY_MS) % DAY_MS;  // DAY_MS and 0 are the same instant
  }
  EXPECT_EQ(total, 65536LL * 92 + 57659);
  EXPECT_EQ(clock.fraction, 0);
}

TEST_F(LoopTest, FastMultAddsWholeBlocksButTheFractionOnce) {
  sizeBlocks(44100, 16);
  fast_mult = 60;
  LoopClock clock = startClock();
  EXPECT_EQ(clock.extra_advance, 59 * 92);
  now = 0;
  advanceClock(clock);
  EXPECT_EQ(now, 60 * 92);  // 57659/65536 owed, not yet a whole millisecond
  advanceClock(clock);
  EXPECT_EQ(now, 2 * 60 * 92 + 1);
  EXPECT_EQ(clock.fraction, 2 * 57659 - 65536);
}

TEST_F(LoopTest, ClockRestsOnDayMsForOneBlock) {
  sizeBlocks(8000, 16);  // 64 ms blocks, no fraction
  LoopClock clock = startClock();
  now = DAY_MS - 64;
  advanceClock(clock);
  EXPECT_EQ(now, DAY_MS);
  advanceClock(clock);
  EXPECT_EQ(now, 64);
  now = DAY_MS - 10;
  advanceClock(clock);
  EXPECT_EQ(now, 54);
}

struct BudgetCase {
  const char* what;
  int rate, bits, mult, opt_l, opt_e, tim0, tim1;
  long long bytes;
};

TEST_F(LoopTest, ByteBudgets) {
  const BudgetCase cases[] = {
      {"-L 1 s, 16-bit", 44100, 16, 1, 1000, 0, 0, 0, 176400},
      {"-L 1 s, 8-bit", 44100, 8, 1, 1000, 0, 0, 0, 88200},
      {"-L 23:59:59 at 48000 Hz", 48000, 16, 1, DAY_MS - 1000, 0, 0, 0, 86399LL * 48000 * 4},
      {"-L 00:00 sets no limit", 44100, 16, 1, 0, 0, 0, 0, -1},
      {"no -L, no -E", 44100, 16, 1, -1, 0, 0, 0, -1},
      {"-E over two hours", 44100, 16, 1, -1, 1, 6 * H, 8 * H, 2LL * 3600 * 176400},
      {"-E across midnight", 8000, 8, 1, -1, 1, 23 * H, 1 * H, 2LL * 3600 * 16000},
      {"-E wins over -L", 44100, 16, 1, 1000, 1, 0, 60000, 60LL * 176400},
      // With -q, the frames the loop's own clock needs to reach the end: a block
      // covers a little less than the speed times its length.
      {"-E -q 60 reaches the end by the loop's clock", 44100, 16, 60, -1, 1, 0, 2 * H, 5341757LL * 4},
      {"-E -q 7 at 48000 Hz, to a whole frame", 48000, 16, 7, -1, 1, 0, 61000, 419695LL * 4},
      {"-E -q 60 at 8000 Hz, whole-ms blocks: span / 60", 8000, 16, 60, -1, 1, 0, 2 * H, 120LL * 8000 * 4},
      {"-E -q 3 at 10 Hz, whole-ms blocks: span / 3", 10, 16, 3, -1, 1, 0, 2 * H, 24000LL * 4},
      {"-E span 0 means no limit", 44100, 16, 1, 1000, 1, 5 * H, 5 * H, 0},
      {"-E span too short for a frame ends after one", 44100, 16, 900000, -1, 1, 0, 1000, 4},
      {"the same in 8-bit", 44100, 8, 900000, -1, 1, 0, 1000, 2},
      {"-E a day less 1 ms, beyond 32 bits", 1000000, 16, 1, -1, 1, 1, 0, (DAY_MS - 1LL) * 1000 * 4},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.what);
    resetState();
    sizeBlocks(c.rate, c.bits);
    fast_mult = c.mult;
    opt_S = 1;
    opt_L = c.opt_l;
    opt_E = c.opt_e;
    fast_tim0 = c.tim0;
    fast_tim1 = c.tim1;
    startTimeAndBudget();
    EXPECT_EQ(now, c.tim0);
    EXPECT_EQ(byte_count, c.bytes);
  }
}

// A preview (-q) with -E ends where the loop's own clock, block after block,
// reaches the span: within the block that gets there, in proportion. Where a
// block is a whole number of milliseconds (8000 Hz) that is span / speed of
// audio, as it always was.
TEST_F(LoopTest, PreviewBudgetEndsWhereTheLoopsClockReachesTheSpan) {
  for (int rate : {8000, 11025, 22050, 44100, 48000, 96000}) {
    for (int mult : {2, 7, 60, 1000}) {
      for (long long span : {1000LL, 61000LL, 2LL * H, 8LL * H}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, -q " << mult << ", span " << span << " ms");
        resetState();
        sizeBlocks(rate, 16);
        fast_mult = mult;
        long long frames = previewFrames(span);
        LoopClock clock = startClock();
        now = 0;
        long long blocks = 0, before = 0;
        for (;;) {
          advanceClock(clock);
          if (now >= span) break;
          before = now;
          ++blocks;
        }
        long long per_block = out_blen / 2;
        EXPECT_EQ(frames, blocks * per_block + (span - before) * per_block / (now - before));
        EXPECT_GE(frames, blocks * per_block);
        EXPECT_LE(frames, (blocks + 1) * per_block);
        if (rate == 8000) {
          EXPECT_EQ(frames, span * rate / (1000LL * mult));
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelorin
