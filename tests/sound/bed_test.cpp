// The loop of a bed: its first pass as the file, every later one opening
// with the cross-fade of the file's last frames into its first, and the same
// frames whether the bed is held in memory or streams from its file.
#include "sound/bed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tests/support/test_sounds.h"

namespace pelorin {
namespace {

TEST(Bed, TheFadeIsASecondOrAQuarterOfTheFile) {
  struct Case {
    std::int64_t length;
    int rate;
    std::int64_t fade;
  } cases[] = {{132300, 44100, 33075}, {176400, 44100, 44100}, {176403, 44100, 44100}, {44100 * 3600, 44100, 44100},
               {7, 44100, 1},          {3, 44100, 0},          {1, 8000, 0},           {40001, 8000, 8000}};
  for (const Case& c : cases) EXPECT_EQ(bedFade(c.length, c.rate), c.fade) << c.length;
}

// A ramp for each side, so that every frame tells where it came from.
std::vector<std::int16_t> ramp(int frames) {
  std::vector<std::int16_t> stereo(2 * static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    stereo[2 * f] = static_cast<std::int16_t>(f);
    stereo[2 * f + 1] = static_cast<std::int16_t>(-3 * f);
  }
  return stereo;
}

std::vector<std::int16_t> framesOf(Bed* bed, std::uint64_t from, long count) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(2 * count));
  std::string reason;
  EXPECT_TRUE(bedFrames(bed, from, count, out.data(), reason)) << reason;
  return out;
}

// Each frame of a looped bed from the definition: the first pass the file,
// a later pass at p < C the head rising on sin while the tail falls on cos,
// the weights at the middle of the frame, rounded.
std::int16_t expected(const std::vector<std::int16_t>& file, std::int64_t c, std::uint64_t t, int side) {
  auto n = static_cast<std::int64_t>(file.size() / 2);
  std::int64_t l = n - c;
  if (t < static_cast<std::uint64_t>(l)) return file[2 * t + side];
  auto p = static_cast<std::int64_t>((t - static_cast<std::uint64_t>(l)) % static_cast<std::uint64_t>(l));
  if (p >= c) return file[2 * p + side];
  double angle = std::numbers::pi / 2 * (static_cast<double>(p) + 0.5) / static_cast<double>(c);
  return static_cast<std::int16_t>(
      std::lrint(file[2 * p + side] * std::sin(angle) + file[2 * (l + p) + side] * std::cos(angle)));
}

TEST(Bed, LoopsWithTheCrossFadeAtTheStartOfEveryLaterPass) {
  const int rate = 100;  // a fade of a second is 100 frames
  for (int frames : {1000, 200, 3, 1}) {
    SCOPED_TRACE(frames);
    std::vector<std::int16_t> file = ramp(frames);
    Bed* bed = bedFromFrames(file, rate);
    std::int64_t c = bedFade(frames, rate);
    EXPECT_EQ(bed->period, frames - c);
    long count = 5 * frames + 17;
    std::vector<std::int16_t> got = framesOf(bed, 0, count);
    for (long t = 0; t < count; ++t)
      for (int side : {0, 1})
        ASSERT_EQ(got[2 * t + side], expected(file, c, static_cast<std::uint64_t>(t), side))
            << "frame " << t << " side " << side;
    // Far on, the same rule: the bed depends on the frame number alone.
    std::uint64_t far = (std::uint64_t{1} << 40) + 12345;
    std::vector<std::int16_t> later = framesOf(bed, far, 300);
    for (long t = 0; t < 300; ++t)
      ASSERT_EQ(later[2 * t], expected(file, c, far + static_cast<std::uint64_t>(t), 0)) << "frame " << t;
    closeBed(bed);
  }
}

using BedFiles = TempFolder;

// A bed that streams from its file gives the frames of the same bed held in
// memory: through its first pass, the seam, later passes, in blocks of any
// size, and asked out of order.
TEST_F(BedFiles, StreamingGivesTheFramesHeldInMemory) {
  test_sounds::writeSound(tempPath("same.flac"), test_sounds::rainNoise(3, 8000, 0.2, 4));
  test_sounds::writeSound(tempPath("other.wav"), test_sounds::rainNoise(3, 11025, 0.2, 5, 1));
  for (const char* name : {"same.flac", "other.wav"}) {
    SCOPED_TRACE(name);
    std::string reason;
    Bed* memory = openBed(tempPath(name).c_str(), 8000, BED_MEMORY_BYTES, reason);
    Bed* stream = openBed(tempPath(name).c_str(), 8000, 0, reason);
    ASSERT_NE(memory, nullptr) << reason;
    ASSERT_NE(stream, nullptr) << reason;
    EXPECT_FALSE(bedStreams(memory));
    EXPECT_TRUE(bedStreams(stream));
    EXPECT_EQ(memory->length, 24000);
    EXPECT_EQ(stream->period, memory->period);
    std::vector<std::int16_t> whole = framesOf(memory, 0, 120000);
    std::uint64_t at = 0;
    for (long block : {1L, 4095L, 4096L, 333L, 20000L, 7L, 30000L, 41472L}) {
      std::vector<std::int16_t> got = framesOf(stream, at, block);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * static_cast<std::ptrdiff_t>(at)))
          << "frames from " << at;
      at += static_cast<std::uint64_t>(block);
    }
    for (std::uint64_t from : {50000u, 10u, 23999u, 60000u}) {
      std::vector<std::int16_t> got = framesOf(stream, from, 2000);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * static_cast<std::ptrdiff_t>(from)))
          << "frames from " << from;
    }
    closeBed(memory);
    closeBed(stream);
  }
}

}  // namespace
}  // namespace pelorin
