// The bundled examples and the README's commands, run as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

int peak16(const std::string& data) {
  int peak = 0;
  for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
    int v =
        static_cast<std::int16_t>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8);
    peak = std::max(peak, std::abs(v));
  }
  return peak;
}

struct Example {
  const char* file;
  int span_s;  // first to last time line
};

// Several sessions start at NOW, so the clock stands still for every run.
constexpr char FROZEN[] = "2026-12-22 09:00:00";
const Example EXAMPLES[] = {
    {"wind-down.seq", 30 * 60},      {"focus.seq", 60 * 60},
    {"night.seq", 8 * 3600},         {"power-nap.seq", 27 * 60},
    {"morning.seq", 31 * 60},        {"meditation.seq", 40 * 60},
    {"study.seq", 2 * 3600},         {"after-work.seq", 45 * 60},
    {"sleep-timer.seq", 30 * 60},    {"sleep-cycles.seq", 8 * 3600 + 2 * 60},
    {"deep-work.seq", 90 * 60},      {"speaker-focus.seq", 2 * 3600},
    {"headphones-off.seq", 30 * 60}, {"rain.seq", 60 * 60},
};

// A new example cannot slip past the tests below, which run those of the table.
TEST(Examples, EveryBundledExampleIsInTheTable) {
  std::vector<std::string> listed;
  for (const Example& e : EXAMPLES) listed.push_back(e.file);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(bundledExamples(), listed);
}

// The examples are installed on their own, so their commands name them by
// their file name alone, never by a path into this repository.
TEST(Examples, CommentsNameNoRepositoryPath) {
  for (const std::string& name : bundledExamples()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(example(name)).find("examples/"), std::string::npos);
  }
}

TEST(Examples, EachListsItsDay) {
  for (const Example& e : EXAMPLES) {
    SCOPED_TRACE(e.file);
    RunResult r = runPelorin({"-D", example(e.file)}, frozenAt(FROZEN));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, 2), "* ");
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
  }
}

TEST(Examples, EachRendersItsWholeSpanSixtyTimesAsFast) {
  for (const Example& e : EXAMPLES) {
    SCOPED_TRACE(e.file);
    if (!PELORIN_SOUND_FILES && exampleHasBed(e.file)) continue;  // refused, as the bad-input tests show
    RunResult r = runPelorin({"-Q", "-q", "60", "-E", "-r", "8000", "-W", "-o", "preview.wav", example(e.file)},
                             frozenAt(FROZEN));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string wav = testDir() + "/preview.wav";
    long long frames = e.span_s * 8000LL / 60;
    EXPECT_EQ(soxInfo("-s", wav), std::to_string(frames));
    std::string bytes = readFile(wav);
    ASSERT_EQ(static_cast<long long>(bytes.size()), 44 + frames * 4);
    EXPECT_GT(peak16(bytes.substr(44)), 3000);  // it plays something
  }
}

// A session renders to one WAV file at CD rate, or its comment shows the
// encoded file that holds it (-o with a name that chooses the format), and
// pelorin refuses the WAV as too long.
TEST(Examples, EachFitsAWavAtCdRateOrSaysHowToRenderIt) {
  for (const Example& e : EXAMPLES) {
    SCOPED_TRACE(e.file);
    long long header_and_data = 36 + e.span_s * 44100LL * 4;
    if (header_and_data <= 0xFFFFFFFFLL) continue;
    std::string name = e.file, text = readFile(example(e.file));
    std::size_t at = text.find("#   pelorin -S -E -o ");
    ASSERT_NE(at, std::string::npos);
    std::string command = text.substr(at + 4, text.find('\n', at) - at - 4);
    std::string output = command.substr(17, command.find(' ', 17) - 17);
    std::string kind = output.substr(output.rfind('.'));
    EXPECT_TRUE(kind == ".opus" || kind == ".flac" || kind == ".mp3") << command;
    EXPECT_EQ(command, "pelorin -S -E -o " + output + " " + name);
    RunResult wav = runPelorin({"-Q", "-S", "-E", "-W", "-o", "whole.wav", example(e.file)}, frozenAt(FROZEN));
    EXPECT_NE(wav.status, 0);
    EXPECT_NE(wav.err.find("too long for the 4 GB size limit"), std::string::npos) << wav.err;
  }
}

TEST(Examples, QuickStartRendersTheWindDownToAWav) {
  RunResult r = runPelorin({"-S", "-E", "-W", "-o", "evening.wav", example("wind-down.seq")});
  std::string wav = testDir() + "/evening.wav";
  std::string size = std::to_string(readFile(wav).size());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(size, "317520044");  // 44 + 30 minutes x 176400 bytes per second
  EXPECT_EQ(soxInfo("-r", wav), "44100");
  EXPECT_EQ(soxInfo("-c", wav), "2");
  EXPECT_EQ(soxInfo("-b", wav), "16");
  EXPECT_EQ(soxInfo("-D", wav), "1800.000000");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Outputting 16-bit WAV data at 44100 Hz, file size " + size + " bytes");
  std::remove(wav.c_str());  // a third of a gigabyte
}

// The raw formats the README gives to players, checked against our own WAV
// of the same sound through sox.
TEST(Examples, RawFormatFlagsOfTheReadmeMatchTheOutput) {
  struct Case {
    const char* bits;
    std::vector<std::string> sox_format;
  } cases[] = {
      {"16", {"-t", "raw", "-e", "signed", "-b", "16", "-c", "2", "-r", "44100"}},
      {"8", {"-t", "raw", "-e", "unsigned", "-b", "8", "-c", "2", "-r", "44100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<std::string> tones{"-i", "200+10/20", "pink/20", "bell+300/20"};
    std::vector<std::string> raw_args{"-Q", "-b", c.bits, "-L", "00:00:02", "-o", "out.raw"};
    std::vector<std::string> wav_args{"-Q", "-b", c.bits, "-L", "00:00:02", "-W", "-o", "ours.wav"};
    raw_args.insert(raw_args.end(), tones.begin(), tones.end());
    wav_args.insert(wav_args.end(), tones.begin(), tones.end());
    ASSERT_EQ(runPelorin(raw_args).status, 0);
    ASSERT_EQ(runPelorin(wav_args).status, 0);
    std::vector<std::string> convert{"sox"};
    convert.insert(convert.end(), c.sox_format.begin(), c.sox_format.end());
    convert.insert(convert.end(), {"out.raw", "theirs.wav"});
    RunResult sox = runProgram(convert);
    ASSERT_EQ(sox.status, 0) << sox.err;
    std::string ours = readFile(testDir() + "/ours.wav"), theirs = readFile(testDir() + "/theirs.wav");
    ASSERT_GE(theirs.size(), 44u);
    EXPECT_EQ(theirs.substr(theirs.size() - (ours.size() - 44)), ours.substr(44));
  }
}

}  // namespace
}  // namespace pelorin::e2e
