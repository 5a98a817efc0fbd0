// The output's name chooses its format, -k its bit rate, and the encoder
// writes what it announces: read back from the files by ffprobe, ffmpeg,
// flac and libsndfile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"

#if PELORIN_ENCODES
#include <sndfile.h>
#endif

namespace pelorin::e2e {
namespace {

const std::vector<std::string> TONE = {"-i", "200+10/20", "pink/20"};

std::string inTest(const std::string& name) { return testDir() + "/" + name; }

// -o NAME.wav writes the bytes of -W -o NAME.wav, announced the same; in any case.
TEST(OutputNames, AWavNameWritesWav) {
  RunResult named = runPelorin(join({"-S", "-L", "00:00:03", "-o", "x.wav"}, TONE));
  RunResult asked = runPelorin(join({"-S", "-L", "00:00:03", "-W", "-o", "y.wav"}, TONE));
  RunResult upper = runPelorin(join({"-S", "-L", "00:00:03", "-o", "Z.WAV"}, TONE));
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, asked.err);
  EXPECT_EQ(upper.err, asked.err);
  std::string wav = readFile(inTest("y.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_TRUE(readFile(inTest("x.wav")) == wav);
  EXPECT_TRUE(readFile(inTest("Z.WAV")) == wav);
  EXPECT_EQ(soxInfo("-s", inTest("x.wav")), "132300");
  // A length is needed, as for -W.
  RunResult endless = runPelorin(join({"-S", "-o", "e.wav"}, TONE));
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err, "Use -L or -E with WAV output to give the length of the file\n");
  EXPECT_FALSE(exists(inTest("e.wav")));
}

// The names of audio formats that Pelorin does not write are refused before
// anything is opened: no file is made, and one that is there stays as it was.
TEST(OutputNames, UnwrittenAudioFormatsAreRefused) {
  struct Case {
    const char* name;
    const char* format;
  } cases[] = {{"night.m4a", "M4A"},   {"night.aac", "AAC"}, {"night.wma", "WMA"}, {"night.aif", "AIFF"},
               {"night.aiff", "AIFF"}, {"night.caf", "CAF"}, {"night.mka", "MKA"}, {"NIGHT.M4A", "M4A"}};
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (existing ? ", existing" : ""));
      std::remove(inTest(c.name).c_str());
      if (existing) writeFile(c.name, "kept");
      for (std::vector<std::string> extra : {std::vector<std::string>{}, {"-W"}}) {
        RunResult r = runPelorin(join(join({"-S", "-L", "00:00:02", "-o", c.name}, extra), TONE));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("Pelorin can't write ") + c.format +
                             " files: name the file .flac, .ogg, .opus, .mp3 or .wav, or use another name for raw "
                             "data\n");
      }
      EXPECT_EQ(exists(inTest(c.name)), existing);
      if (existing) {
        EXPECT_EQ(readFile(inTest(c.name)), "kept");
      }
    }
  }
}

// Any other name is raw data, the bytes of -O, announced as raw.
TEST(OutputNames, OtherNamesAreRaw) {
  RunResult piped = runPelorin(join({"-Q", "-S", "-L", "00:00:02", "-O"}, TONE));
  for (const char* name : {"x.raw", "x", "x.pcm", "x.wav.part", "dir.wav/x"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "dir.wav/x") mkdir(inTest("dir.wav").c_str(), 0755);
    RunResult r = runPelorin(join({"-S", "-L", "00:00:02", "-o", name}, TONE));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, 28), "Outputting 16-bit raw audio ");
    EXPECT_TRUE(readFile(inTest(name)) == piped.out);
  }
}

#if PELORIN_ENCODES

// What ffprobe says of a file's audio stream and format.
std::string probe(const std::string& name, const std::string& entries) {
  RunResult r = runProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", name});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// The frames that ffmpeg decodes from a file.
long long decodedFrames(const std::string& name) {
  RunResult r = runProgram({"ffmpeg", "-v", "error", "-i", name, "-f", "s16le", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return static_cast<long long>(r.out.size() / 4);
}

// The nominal bit rate that a Vorbis stream's identification header states.
long long vorbisNominal(const std::string& path) {
  std::string bytes = readFile(path);
  std::size_t at = bytes.find(std::string("\x01vorbis", 7));
  if (at == std::string::npos) return -1;
  return static_cast<std::int32_t>(le32(bytes, at + 7 + 13));
}

// -k over a 10-minute file: Opus at 48 and 64 kbit/s and MP3 at 128 come out
// within 10 % of the rate, as announced, and decode to the exact length.
TEST(BitRates, TheRateAskedForIsTheFilesOverTenMinutes) {
  struct Case {
    const char* name;
    const char* kbit;
    int rate;  // the file's
    long long frames;
    const char* said;
  } cases[] = {
      {"k48.opus", "48", 48000, 600LL * 48000,
       "Outputting Ogg Opus data at 48000 Hz (resampled from 44100 Hz), about 48 kbit/s\n"},
      {"k64.opus", "64", 48000, 600LL * 48000,
       "Outputting Ogg Opus data at 48000 Hz (resampled from 44100 Hz), about 64 kbit/s\n"},
      {"k128.mp3", "128", 44100, 600LL * 44100, "Outputting MP3 data at 44100 Hz, 128 kbit/s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runPelorin({"-S", "-L", "00:10:00", "-k", c.kbit, "-o", c.name, fixture("parallel-eight.seq")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.said);
    struct stat st {};
    ASSERT_EQ(stat(inTest(c.name).c_str(), &st), 0);
    double kbit = static_cast<double>(st.st_size) * 8 / 600 / 1000;
    EXPECT_NEAR(kbit, std::stod(c.kbit), std::stod(c.kbit) / 10);
    EXPECT_EQ(decodedFrames(c.name), c.frames);
    std::remove(inTest(c.name).c_str());
  }
}

// MP3 takes the nearest of its constant rates, at every MPEG version, and the
// announcement names the rate that the file's frames carry; 11025 Hz is one
// of MP3's rates. The default is 192, 96 or 40 kbit/s by the rate.
TEST(BitRates, Mp3AnnouncesTheRateOfItsFrames) {
  struct Case {
    const char* rate;
    const char* kbit;  // null: no -k
    int taken;
  } cases[] = {{"44100", nullptr, 192}, {"22050", nullptr, 96}, {"11025", nullptr, 40}, {"8000", nullptr, 40},
               {"44100", "130", 128},   {"44100", "500", 320},  {"48000", "8", 32},     {"22050", "150", 144},
               {"11025", "100", 64},    {"16000", "20", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, -k " << (c.kbit ? c.kbit : "none"));
    std::vector<std::string> args = {"-S", "-L", "00:00:05", "-r", c.rate, "-o", "m.mp3"};
    if (c.kbit) args = join(args, {"-k", c.kbit});
    RunResult r = runPelorin(join(args, TONE));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              std::string("Outputting MP3 data at ") + c.rate + " Hz, " + std::to_string(c.taken) + " kbit/s\n");
    EXPECT_EQ(probe("m.mp3", "stream=sample_rate,bit_rate"),
              std::string(c.rate) + "," + std::to_string(c.taken * 1000));
  }
}

// Vorbis: quality 5 by default, whose header states 160 kbit/s at 44100 Hz;
// -k sets the quality whose stated rate is nearest, and says that it is
// approximate. Its rate is the header's, the file near it.
TEST(BitRates, VorbisSetsAQualityNearTheRate) {
  RunResult plain = runPelorin(join({"-S", "-L", "00:00:30", "-o", "q.ogg"}, TONE));
  EXPECT_EQ(plain.err.substr(0, plain.err.find('\n') + 1), "Outputting Ogg Vorbis data at 44100 Hz, quality 5 of 10\n");
  EXPECT_EQ(vorbisNominal(inTest("q.ogg")), 160000);
  for (int kbit : {96, 128, 200}) {
    SCOPED_TRACE(kbit);
    RunResult r = runPelorin(join({"-S", "-L", "00:00:30", "-k", std::to_string(kbit), "-o", "k.ogg"}, TONE));
    EXPECT_EQ(r.status, 0);
    long long nominal = vorbisNominal(inTest("k.ogg"));
    EXPECT_NEAR(static_cast<double>(nominal), kbit * 1000.0, kbit * 50.0);
    std::string said = r.err.substr(0, r.err.find('\n') + 1);
    std::string start =
        "Outputting Ogg Vorbis data at 44100 Hz, about " + std::to_string((nominal + 500) / 1000) + " kbit/s (quality ";
    EXPECT_EQ(said.substr(0, start.size()), start);
    EXPECT_NE(said.find(" of 10; Vorbis's rate is approximate)\n"), std::string::npos) << said;
  }
}

// -k where there is no bit rate to set, and beyond Opus's range.
TEST(BitRates, RefusedWhereThereIsNoneToSet) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"-o", "f.flac"}, "-k sets the bit rate of Opus, MP3 and Ogg output: FLAC is lossless, and has none to set\n"},
      {{"-o", "f.wav"},
       "-k sets the bit rate of Opus, MP3 and Ogg output: raw data, WAV and the sound device have none to set\n"},
      {{"-o", "f.raw"},
       "-k sets the bit rate of Opus, MP3 and Ogg output: raw data, WAV and the sound device have none to set\n"},
      {{"-O"},
       "-k sets the bit rate of Opus, MP3 and Ogg output: raw data, WAV and the sound device have none to set\n"},
      {{"-k", "300", "-o", "f.opus"}, "Ogg Opus takes 6 to 256 kbit/s\n"},
      {{"-k", "5", "-o", "f.opus"}, "Ogg Opus takes 6 to 256 kbit/s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = join({"-S", "-L", "00:00:02"}, c.args);
    if (c.args[0] != "-k") args = join(args, {"-k", "96"});
    RunResult r = runPelorin(join(args, TONE));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.out, "");
  }
  for (const char* name : {"f.flac", "f.wav", "f.raw", "f.opus"}) EXPECT_FALSE(exists(inTest(name))) << name;
}

// -b 8 FLAC is 8-bit FLAC, not 16-bit samples of the 8-bit ones.
TEST(BitRates, EightBitFlacIsEightBit) {
  RunResult r = runPelorin(join({"-S", "-L", "00:00:02", "-b", "8", "-o", "e.flac"}, TONE));
  EXPECT_EQ(r.status, 0);
  RunResult info = runProgram({"metaflac", "--show-bps", "e.flac"});
  EXPECT_EQ(info.out, "8\n");
  EXPECT_EQ(probe("e.flac", "stream=bits_per_raw_sample"), "8");
}

#endif  // PELORIN_ENCODES

}  // namespace
}  // namespace pelorin::e2e
