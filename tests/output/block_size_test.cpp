/*
 * Checks how the output block is sized from the sample rate, first through the pure calculation in
 * blockSizing and then through setup_device, which reads its options from globals and leaves its
 * results in others. One table of rates serves both sizing tests, and a last test compares the
 * text announced on standard error. Because the settings are shared globals, each case calls
 * resetState before setting its own.
 */
#include "output/block_size.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "output/sink.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// blen counts samples over both channels, and bsiz16 and bsiz8 are the same block in bytes. ms and
// lo are its duration: whole milliseconds, then the remainder in 65536ths, cut off. At 44100 Hz,
// 8192 samples are 4096 frames or 92.8798 ms, giving 92 and 57659.
struct Sizing {
  int rate, blen, bsiz16, bsiz8, ms, lo;
};
const Sizing SIZINGS[] = {
    {44100, 8192, 16384, 8192, 92, 57659},
    {48000, 8192, 16384, 8192, 85, 21845},
    {22050, 4096, 8192, 4096, 92, 57659},
    {8000, 1024, 2048, 1024, 64, 0},
    {10, 2, 4, 2, 100, 0},  // the lowest rate: one frame per block
    // A quarter of the rate would give twice the block of a fifth:
    {16, 2, 4, 2, 62, 32768},
    {40000, 4096, 8192, 4096, 51, 13107},
    {1000000, 131072, 262144, 131072, 65, 35127},
};

TEST(BlockSizing, LargestPowerOfTwoNotAboveAFifthOfTheRate) {
  for (const Sizing& s : SIZINGS) {
    BlockSize size = blockSizing(s.rate);
    EXPECT_EQ(size.blen, s.blen) << s.rate;
    EXPECT_EQ(size.ms, s.ms) << s.rate;
    EXPECT_EQ(size.lo, s.lo) << s.rate;
  }
}

TEST(SetupDevice, SizesTheBlockForEachDepth) {
  for (const Sizing& s : SIZINGS) {
    for (int mode : {1, 0}) {
      SCOPED_TRACE(testing::Message() << s.rate << " Hz, mode " << mode);
      resetState();
      opt_O = 1;
      opt_Q = 1;
      out_rate = s.rate;
      out_mode = mode;
      setup_device();
      EXPECT_EQ(out_fd, 1);
      EXPECT_EQ(out_blen, s.blen);
      EXPECT_EQ(out_bsiz, mode ? s.bsiz16 : s.bsiz8);
      EXPECT_EQ(out_bps, mode ? 4 : 2);
      EXPECT_EQ(out_buf_ms, s.ms);
      EXPECT_EQ(out_buf_lo, s.lo);
      // Must be fatal, as the loop below dereferences the buffer.
      ASSERT_NE(out_buf, nullptr);
      for (int i = 0; i < out_blen; ++i) ASSERT_EQ(out_buf[i], 0);
    }
  }
  // Leaves no altered globals behind for later tests.
  resetState();
}

TEST(SetupDevice, AnnouncesTheRawFormatUnlessQuietOrWav) {
  struct Case {
    int mode, rate, quiet, wav;
    const char* said;
  } cases[] = {
      {1, 44100, 0, 0, "Outputting 16-bit raw audio data at 44100 Hz with 4096-sample blocks, 92 ms per block\n"},
      {0, 8000, 0, 0, "Outputting 8-bit raw audio data at 8000 Hz with 512-sample blocks, 64 ms per block\n"},
      {1, 44100, 1, 0, ""},
      {1, 44100, 0, 1, ""},
  };
  for (const Case& c : cases) {
    resetState();
    opt_O = 1;
    out_mode = c.mode;
    out_rate = c.rate;
    opt_Q = c.quiet;
    opt_W = c.wav;
    testing::internal::CaptureStderr();
    setup_device();
    if (!c.wav) startOutput();  // WAV's start writes its header, and says so itself (wav_header_test)
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  }
  resetState();
}

}  // namespace
}  // namespace pelorin
