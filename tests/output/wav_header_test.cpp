/*
 * Checks the 44-byte WAV header in two stages: buildWavHeader filling a byte array, then writeWAV
 * putting it into a real file and announcing the size. The first tests read fields back with le32
 * and le16 at fixed offsets. The WriteWav tests go through global state: options first, then
 * setup_device to open the output, then byte_count, then writeWAV. Standard error is captured
 * around writeWAV alone, so the compared text is its own.
 */
#include "output/wav_header.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/settings.h"
#include "output/sink.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted by
// 24 would not fit a signed int.
std::uint32_t le32(const std::uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
int le16(const std::uint8_t* at) { return at[0] | at[1] << 8; }

TEST(WavHeader, OneMinuteOfSixteenBitStereo) {
  // One minute is 60 * 44100 * 4 = 10584000 bytes, 0x00A17FC0 stored low byte first. The RIFF size
  // at offset 4 is 36 more, since it counts the header without its first 8 bytes.
  const std::uint8_t expected[WAV_HEADER_SIZE] = {'R', 'I', 'F',  'F',  0xE4, 0x7F, 0xA1, 0x00, 'W',  'A',  'V',
                                                  'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                                                  2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,    4,
                                                  0,   16,  0,    'd',  'a',  't',  'a',  0xC0, 0x7F, 0xA1, 0x00};
  std::uint8_t header[WAV_HEADER_SIZE];
  buildWavHeader(header, 10584000, 44100, 4);
  EXPECT_EQ(std::memcmp(header, expected, WAV_HEADER_SIZE), 0);
  EXPECT_EQ(le32(header + 4), 10584036u);
  EXPECT_EQ(le32(header + 28), 176400u);
  EXPECT_EQ(le32(header + 40), 10584000u);
}

// Two bytes per frame over two channels must come out as 8 bits per sample; the depth is not
// passed separately.
TEST(WavHeader, EightBit) {
  std::uint8_t header[WAV_HEADER_SIZE];
  buildWavHeader(header, 88200, 44100, 2);
  EXPECT_EQ(le32(header + 24), 44100u);
  EXPECT_EQ(le32(header + 28), 88200u);
  EXPECT_EQ(le16(header + 32), 2);
  EXPECT_EQ(le16(header + 34), 8);
}

// The limit comes from the RIFF field: 4294967259 + 36 = 4294967295, the largest 32-bit value.
// That equals the unknown-length mark, so only the data size at offset 40 tells the last case from
// the first two.
TEST(WavHeader, SizeFields) {
  struct Case {
    long long data;
    std::uint32_t riff, size;
  } cases[] = {
      {-1, 0xFFFFFFFFu, 0xFFFFFFFFu},  // no end: a stream of unknown length
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {4, 40, 4},
      {4294967259LL, 0xFFFFFFFFu, 4294967259u},  // the largest that fits
  };
  for (const Case& c : cases) {
    std::uint8_t header[WAV_HEADER_SIZE];
    buildWavHeader(header, c.data, 8000, 4);
    EXPECT_EQ(le32(header + 4), c.riff) << c.data;
    EXPECT_EQ(le32(header + 40), c.size) << c.data;
  }
}

class WriteWav : public testing::Test {
 protected:
  void SetUp() override {
    resetState();
    path_ = testing::TempDir() + "pelorin-wav-" + std::to_string(getpid()) + ".wav";
    opt_o = path_.c_str();
    opt_W = 1;
  }
  void TearDown() override {
    resetState();
    unlink(path_.c_str());
  }
  // A failed stat leaves the zeroed struct as it is, so a missing file counts as size 0.
  long long fileSize() {
    struct stat st {};
    stat(path_.c_str(), &st);
    return st.st_size;
  }
  std::string path_;
};

TEST_F(WriteWav, WritesTheHeaderAndAnnouncesTheFileSize) {
  struct Case {
    int mode;
    long long budget;
    const char* said;
  } cases[] = {
      {1, 10584000, "Outputting 16-bit WAV data at 44100 Hz, file size 10584044 bytes\n"},
      {0, 5292000, "Outputting 8-bit WAV data at 44100 Hz, file size 5292044 bytes\n"},
      {1, -1, "Outputting 16-bit WAV data at 44100 Hz, file size 43 bytes\n"},
      {1, 4294967259LL, "Outputting 16-bit WAV data at 44100 Hz, file size 4294967303 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    // This also wipes what SetUp stored, so the path and the WAV option have to be set again for
    // each case.
    resetState();
    opt_o = path_.c_str();
    opt_W = 1;
    out_mode = c.mode;
    setup_device();
    byte_count = c.budget;
    testing::internal::CaptureStderr();
    writeWAV();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    // The header must have reached the file when writeWAV returns, with no flush here. The path is
    // reused, so appending would show 88 in the second case.
    EXPECT_EQ(fileSize(), WAV_HEADER_SIZE);
    EXPECT_EQ(out_mode, c.mode) << "little-endian host: no swap";
  }
}

TEST_F(WriteWav, QuietWritesTheHeaderSilently) {
  opt_Q = 1;
  setup_device();
  byte_count = 176400;
  testing::internal::CaptureStderr();
  writeWAV();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fileSize(), WAV_HEADER_SIZE);
}

// One byte above the largest size that fits: 4294967260 + 36 is 2^32. The empty file shows that
// the length is checked before the header goes out.
TEST_F(WriteWav, TooLongForTheHeaderEndsBeforeWriting) {
  setup_device();
  byte_count = 4294967260LL;
  testing::internal::CaptureStderr();
  // Stays -1 if writeWAV returns instead of throwing Exit.
  int status = -1;
  try {
    writeWAV();
  } catch (const Exit& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WAV output too long for the 4 GB size limit of the WAV header; use raw output or a shorter length\n");
  EXPECT_EQ(fileSize(), 0);
}

}  // namespace
}  // namespace pelorin
