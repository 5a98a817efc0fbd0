// Hostile and extreme input on the built binary: sequence files that are not
// files, the program itself as a sequence, numbers far beyond what anyone
// writes by hand, and a day of very many periods. Each case ends with its
// exact message and status, or with a correct result. Malformed sequence
// content has its table in sequence_test.cpp, options at and beyond their
// limits theirs in options_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string TONE = "a: 200+10/20\n";
const std::string ONE_PERIOD_LISTING = "* 00:00:00 200.00+10.00/20.00\n  00:00:00  ::               \n\n";

std::string timeText(long long seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

const std::string ELF_WORD = std::string(
    "\x7f"
    "ELF\x02\x01\x01",
    7);

TEST(BadSource, TheProgramItselfAsSequence) {
  // The first word is the file's start up to its first NUL: the ELF magic and
  // class bytes, and the ABI byte when the linker set it (GNU extensions do).
  std::string binary = readFile(pelorinPath());
  std::string word = binary.substr(0, binary.find('\0'));
  ASSERT_EQ(word.substr(0, 7), ELF_WORD);
  RunResult r = runPelorin({"-D", pelorinPath()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Badly constructed time \"" + word + "\", line 1:\n  " + word + "\n");
}

TEST(BadSource, PathsThatAreNotReadableFiles) {
  std::string file = writeFile("plain.seq", TONE + "00:00 a\n");
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {testDir(), "Read error on sequence file\n"},
      {testDir() + "/missing.seq", "Can't open sequence file\n"},
      {file + "/inside.seq", "Can't open sequence file\n"},
      {std::string(5000, 'n'), "Can't open sequence file\n"},
      {"", "Can't open sequence file\n"},
  };
  for (const Case& c : cases) {
    RunResult r = runPelorin({"-D", c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.err, c.err) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
  }
}

TEST(BadSource, UnreadableFile) {
  std::string file = writeFile("locked.seq", TONE + "00:00 a\n");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  RunResult r = runUnprivileged({"-D", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open sequence file\n");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(runUnprivileged({"-D", file}).out, ONE_PERIOD_LISTING);  // the same user reads it once allowed
}

TEST(BadSource, StandardInputThatCannotBeRead) {
  std::string cmd = "exec '" + pelorinPath() + "' -D - ";
  RunResult from_dir = runProgram({"/bin/sh", "-c", cmd + "< /"});
  EXPECT_EQ(from_dir.status, 1);
  EXPECT_EQ(from_dir.err, "Read error on sequence file\n");
  RunResult closed = runProgram({"/bin/sh", "-c", cmd + "<&-"});
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "Read error on sequence file\n");
}

// Huge but finite numbers are kept as typed: the listing prints them in full,
// and playback clamps them into a clean full-scale signal, from a sequence
// file or from -i, into a file or onto standard output.
// A build without libsndfile and libsoxr refuses a bed before the output is
// opened, and still lists it; a build with them plays it (sound_beds_test).
TEST(BadSource, ABuildWithoutSoundFilesRefusesABed) {
  if (PELORIN_SOUND_FILES) GTEST_SKIP() << "this build reads sound files";
  std::string out = writeFile("out.wav", "an earlier render");
  RunResult r = runPelorin({"-S", "-L", "00:00:05", "-W", "-o", "out.wav", "-i", "200+10/20", "file:rain.flac/40"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Can't read sound file \"rain.flac\": this build of pelorin reads no sound files (it was built without "
            "libsndfile and libsoxr)\n");
  EXPECT_EQ(readFile(out), "an earlier render");
  RunResult listing = runPelorin({"-D", "-i", "file:rain.flac/40"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out, "* 00:00:00 file:rain.flac/40.00\n  00:00:00  ::                 \n\n");
}

TEST(ExtremeNumbers, HugeFiniteValuesListAndPlay) {
  std::string seq = writeFile("huge.seq", "a: 1e308+1e308/1e308 bell1e308/1e308\n00:00 a\n");
  RunResult listing = runPelorin({"-D", seq});
  EXPECT_EQ(listing.status, 0);
  char first[1024];
  std::snprintf(first, sizeof first, "* 00:00:00 %.2f%+.2f/%.2f\n", 1e308, 1e308, 1e308 * 40.96 / 40.96);
  EXPECT_EQ(listing.out.substr(0, listing.out.find('\n') + 1), first);
  EXPECT_EQ(listing.err, "");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::size_t bytes;
  } cases[] = {
      {"1e308 from the file into a file", {"-S", "-Q", "-r", "8000", "-L", "0:0:1", "-o", "huge.raw", seq}, 32000},
      {"1e300 and beyond from -i onto standard output",
       {"-Q", "-S", "-L", "00:00:01", "-O", "-i", "1e300+1e300/1e300", "pink/1e307", "-1e300-1e300/-1e300",
        "bell1e300/1e300", "44100+176400/100"},
       176400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult play = runPelorin(c.args);
    EXPECT_EQ(play.status, 0);
    EXPECT_EQ(play.err, "");
    bool to_file = std::find(c.args.begin(), c.args.end(), "-o") != c.args.end();
    EXPECT_EQ((to_file ? readFile(testDir() + "/huge.raw") : play.out).size(), c.bytes);
  }
}

struct Saturation {
  const char* name;
  std::string one;   // the single voice
  bool immediate;    // from -i at 44100 Hz onto standard output; else from a file at 8000 Hz into a file
  bool mostly_full;  // more than half the loud samples at full scale
};

// One second of the voice, or of eight of it.
std::vector<std::int16_t> render(const Saturation& c, int voices) {
  std::string name = c.name + std::to_string(voices);
  if (c.immediate) {
    std::vector<std::string> args = {"-Q", "-S", "-L", "00:00:01", "-O", "-i"};
    for (int i = 0; i < voices; ++i) args.push_back(c.one);
    RunResult r = runPelorin(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return samples16(r.out);
  }
  std::string tone_set = c.one;
  for (int i = 1; i < voices; ++i) tone_set += " " + c.one;
  std::string seq = writeFile(name + ".seq", "a: " + tone_set + "\n00:00 a\n");
  RunResult r = runPelorin({"-S", "-Q", "-r", "8000", "-L", "0:0:1", "-o", name + ".raw", seq});
  EXPECT_EQ(r.status, 0) << r.err;
  return samples16(readFile(testDir() + "/" + name + ".raw"));
}

// Eight voices at 100 % add up to eight times full scale: the mix saturates at
// full scale and keeps the sign of the single voice, where a wrapping sum
// would flip loud peaks to the opposite sign.
TEST(ExtremeNumbers, EightFullVoicesSaturateWithoutWrapping) {
  const Saturation cases[] = {
      {"tone", "200+0/100", false, false},
      {"noise", "pink/100", false, false},
      {"beating", "200+7/100", false, false},
      {"tone from -i", "200+0/100", true, true},
  };
  for (const Saturation& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int16_t> single = render(c, 1);
    std::vector<std::int16_t> loud = render(c, 8);
    ASSERT_EQ(single.size(), c.immediate ? 88200u : 16000u);
    ASSERT_EQ(loud.size(), single.size());
    int flips = 0, quieter = 0;
    std::size_t full = 0;
    for (std::size_t i = 0; i < single.size(); ++i) {
      if ((single[i] > 0 && loud[i] < 0) || (single[i] < 0 && loud[i] > 0)) ++flips;
      if (std::abs(loud[i]) < std::abs(single[i])) ++quieter;
      full += loud[i] == 32767 || loud[i] == -32768;
    }
    EXPECT_EQ(flips, 0);
    EXPECT_EQ(quieter, 0);
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
    EXPECT_LE(*std::min_element(loud.begin(), loud.end()), -32767);
    if (c.mostly_full) {
      EXPECT_GT(full, single.size() / 2);
    }
  }
}

// 100,000 time lines, about one per 0.864 s, so that many share a second:
// the timeline must still come out as one well-formed day.
TEST(ExtremeSize, HundredThousandPeriodsListAsOneDay) {
  std::string seq = "a: 200+10/20\nb: 300-4/30 pink/5\n";
  for (long long i = 0; i < 100000; ++i) seq += timeText(i * 86400 / 100000) + (i % 2 ? " b\n" : " a\n");
  RunResult r = runPelorin({"-D", writeFile("many.seq", seq)});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 200);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_GE(lines.size(), 3u);
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size() % 2, 0u);
  std::size_t periods = lines.size() / 2;
  EXPECT_GT(periods, 86400u);  // every second of the day starts at least one period
  for (std::size_t p = 0; p < periods; ++p) {
    const std::string& start = lines[2 * p];
    const std::string& end = lines[2 * p + 1];
    const std::string& next_start = lines[2 * ((p + 1) % periods)];
    ASSERT_EQ(start.substr(0, 2), "* ") << p;
    ASSERT_EQ(end.substr(2, 8), next_start.substr(2, 8)) << p;  // each period ends where the next begins
    if (p > 0) {
      ASSERT_LE(lines[2 * (p - 1)].substr(2, 8), start.substr(2, 8)) << p;  // the times rise
    }
  }
}

}  // namespace
}  // namespace pelorin::e2e
