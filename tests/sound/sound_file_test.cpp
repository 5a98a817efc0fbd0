// Reading sound files as the beds hear them: 16-bit stereo at the output's
// rate, from files the test makes with libsndfile.
#include "sound/sound_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/bed.h"
#include "temp_folder.h"
#include "tests/support/test_sounds.h"

namespace pelorin {
namespace {

using test_sounds::Sound;

using SoundFiles = TempFolder;

struct Opened {
  SoundFile* file = nullptr;
  std::string reason;
  ~Opened() { closeSoundFile(file); }
};

std::vector<std::int16_t> readFrames(SoundFile* file, long frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(2 * frames));
  std::string reason;
  EXPECT_TRUE(readSoundFile(file, out.data(), frames, reason)) << reason;
  return out;
}

// Frames come out as they were written: a mono file in both ears, a file of
// four channels by its first two, and silence past the end.
TEST_F(SoundFiles, ReadsTheSamplesAsWrittenInStereo) {
  Sound mono = test_sounds::rainNoise(0.5, 8000, 0.2, 1, 1);
  Sound four = test_sounds::rainNoise(0.5, 8000, 0.2, 2, 4);
  test_sounds::writeSound(tempPath("mono.wav"), mono);
  test_sounds::writeSound(tempPath("four.flac"), four);
  struct Case {
    const char* name;
    const Sound& sound;
  } cases[] = {{"mono.wav", mono}, {"four.flac", four}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o;
    o.file = openSoundFile(tempPath(c.name).c_str(), 8000, o.reason);
    ASSERT_NE(o.file, nullptr) << o.reason;
    EXPECT_EQ(soundFileFrames(o.file), 4000);
    EXPECT_FALSE(soundFileResampled(o.file));
    std::vector<std::int16_t> got = readFrames(o.file, 4100);
    int channels = c.sound.channels;
    for (std::size_t f = 0; f < 4000; ++f) {
      std::int16_t left = c.sound.samples[f * channels];
      std::int16_t right = channels == 1 ? left : c.sound.samples[f * channels + 1];
      ASSERT_EQ(got[2 * f], left) << "frame " << f;
      ASSERT_EQ(got[2 * f + 1], right) << "frame " << f;
    }
    for (std::size_t f = 4000; f < 4100; ++f) EXPECT_EQ(got[2 * f] | got[2 * f + 1], 0) << "frame " << f;
  }
}

// At another rate the length is the file's times the ratio, rounded, never 0;
// seeking gives exactly the frames that reading from the start gives there.
TEST_F(SoundFiles, ResampledAndSoughtFramesAreThoseOfAReadFromTheStart) {
  test_sounds::writeSound(tempPath("48k.wav"), test_sounds::rainNoise(1, 48000, 0.2, 3));
  test_sounds::writeSound(tempPath("short.wav"), test_sounds::rainNoise(1.0 / 48000, 48000, 0.2, 3));
  Opened o;
  o.file = openSoundFile(tempPath("48k.wav").c_str(), 44100, o.reason);
  ASSERT_NE(o.file, nullptr) << o.reason;
  EXPECT_TRUE(soundFileResampled(o.file));
  EXPECT_EQ(soundFileFrames(o.file), 44100);
  std::vector<std::int16_t> whole = readFrames(o.file, 44100);
  for (long at : {0L, 1L, 4095L, 30000L, 44099L}) {
    SCOPED_TRACE(at);
    std::string reason;
    ASSERT_TRUE(seekSoundFile(o.file, at, reason)) << reason;
    std::vector<std::int16_t> after = readFrames(o.file, 44100 - at);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), whole.begin() + 2 * at));
  }
  Opened same;
  same.file = openSoundFile(tempPath("48k.wav").c_str(), 48000, same.reason);
  ASSERT_NE(same.file, nullptr);
  std::vector<std::int16_t> own = readFrames(same.file, 48000);
  std::string reason;
  ASSERT_TRUE(seekSoundFile(same.file, 12345, reason)) << reason;
  std::vector<std::int16_t> after = readFrames(same.file, 100);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), own.begin() + 2 * 12345));
  Opened one;
  one.file = openSoundFile(tempPath("short.wav").c_str(), 8000, one.reason);
  ASSERT_NE(one.file, nullptr);
  EXPECT_EQ(soundFileFrames(one.file), 1);
}

// At another rate a file's length is its own times the ratio, rounded to
// the nearest frame, and so is the loop of a bed made of it: 1001 frames at
// 48000 Hz are 919.69 at 44100 Hz, 1004 are 922.43; 11 frames at 44100 Hz
// are 11.97 at 48000 Hz.
TEST_F(SoundFiles, AResampledLengthIsRoundedToTheNearestFrame) {
  struct Case {
    int frames, from, to;
    std::int64_t length;
  } cases[] = {{1001, 48000, 44100, 920}, {1004, 48000, 44100, 922}, {11, 44100, 48000, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.from << " Hz");
    std::string path = tempPath("length.wav");
    Sound sound = test_sounds::rainNoise(1, c.from, 0.2, 6);
    sound.samples.resize(2 * static_cast<std::size_t>(c.frames));
    test_sounds::writeSound(path, sound);
    Opened o;
    o.file = openSoundFile(path.c_str(), c.to, o.reason);
    ASSERT_NE(o.file, nullptr) << o.reason;
    EXPECT_EQ(soundFileFrames(o.file), c.length);
    BedHandle bed(openBed(path.c_str(), c.to, BED_MEMORY_BYTES, o.reason));
    ASSERT_NE(bed, nullptr) << o.reason;
    EXPECT_EQ(bed->length, c.length);
  }
}

// A file that cannot be read says why, in libsndfile's words where it has
// them.
TEST_F(SoundFiles, UnreadableFilesGiveTheirReason) {
  std::FILE* text = std::fopen(tempPath("text.wav").c_str(), "w");
  ASSERT_NE(text, nullptr);
  std::fputs("not a sound\n", text);
  std::fclose(text);
  test_sounds::writeSound(tempPath("empty.wav"), Sound{{}, 1, 44100});
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {tempPath("text.wav"), "Format not recognised."},
      {tempPath("none.wav"), "System error : No such file or directory."},
      {tempPath(""), "Is a directory"},
      {tempPath("empty.wav"), "it holds no audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Opened o;
    o.file = openSoundFile(c.path.c_str(), 44100, o.reason);
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.reason, c.reason);
  }
}

}  // namespace
}  // namespace pelorin
