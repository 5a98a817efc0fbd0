// Hostile and extreme input on the built binary: files that are not text or
// not files at all, bytes the language never expects, lines and numbers far
// beyond what anyone writes by hand, and every option at and beyond its limit.
// Each case ends with its exact message and status, or with a correct result.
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

std::string usageText() {
  static const std::string text = runPelorin({}).err;
  return text;
}

// Runs pelorin as an unprivileged user where the tests run as root, so that
// file permissions count.
RunResult runUnprivileged(const std::vector<std::string>& args) {
  std::vector<std::string> full;
  if (getuid() == 0) full = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  full.push_back(pelorinPath());
  full.insert(full.end(), args.begin(), args.end());
  return runProgram(full);
}

std::string timeText(long long seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

struct SeqCase {
  const char* name;
  std::string content;
  std::string err;
  int status;
  std::string out;
};

void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.name; }

class BadSequence : public testing::TestWithParam<SeqCase> {};

TEST_P(BadSequence, EndsWithItsMessage) {
  const SeqCase& c = GetParam();
  RunResult r = runPelorin({"-D", writeFile("case.seq", c.content)});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, c.out);
}

const std::string ELF_WORD = std::string("\x7f" "ELF\x02\x01\x01", 7);
const std::string TEN_MB(10000000, 'x');
const std::string X4095(4095, 'x');

// Pieces of at most 4095 characters that a line of len characters (newline
// included) is read in.
long long piecesOf(long long len) { return (len + 4094) / 4095; }

INSTANTIATE_TEST_SUITE_P(
    Catalogue, BadSequence,
    testing::Values(
        // An executable's first word runs up to the NUL after its ident bytes.
        SeqCase{"ElfHeader", ELF_WORD + std::string("\0\0\0\0\0\0\0\0\0\x02\0>\0\n", 14),
                "Badly constructed time \"" + ELF_WORD + "\", line 1:\n  " + ELF_WORD + "\n", 1, ""},
        SeqCase{"GzipHeader", std::string("\x1f\x8b\x08\0\xde\xad\xbe\xef\n", 9),
                "Badly constructed time \"\x1f\x8b\x08\", line 1:\n  \x1f\x8b\x08\n", 1, ""},
        SeqCase{"Utf16Text", std::string("\xff\xfe" "a\0:\0 \0001\0", 10),
                "Badly constructed time \"\xff\xfe" "a\", line 1:\n  \xff\xfe" "a\n", 1, ""},
        SeqCase{"HighBytesAreNotLetters", "\xe4\xf6: 200+10/20\n00:00 \xe4\xf6\n",
                "Badly constructed time \"\xe4\xf6:\", line 1:\n  \xe4\xf6: 200+10/20\n", 1, ""},
        // A NUL ends the line's text: what follows it on the line is never seen.
        SeqCase{"NulEndsTheLine", std::string("a: 200+10/20\0 not a voice\n00:00 a\0 ->\n", 38), "", 0,
                ONE_PERIOD_LISTING},
        SeqCase{"NulLineIsBlankButCounted", std::string("\0 x y z\n+00:10 a\n", 17),
                "Relative time without previous absolute time, line 2:\n  +00:10 a\n", 1, ""},
        SeqCase{"NulInsideABlock", std::string("b: {\n+00:00 a\0 junk\n\0}\n}\n", 25) + TONE + "00:00 b\n", "", 0,
                ONE_PERIOD_LISTING},
        SeqCase{"TenMegabytesOfBlanks", std::string(10000000, ' ') + "\n00:00 nosuch\n",
                "Name \"nosuch\" not defined, line " + std::to_string(piecesOf(10000001) + 1) +
                    ":\n  00:00 nosuch\n",
                1, ""},
        SeqCase{"TenMegabyteWord", TONE + TEN_MB + "\n00:00 a\n",
                "Badly constructed time \"" + X4095 + "\", line 2:\n  " + X4095 + "\n", 1, ""},
        // A comment ends with its piece: the rest of a long comment line is read as a line of its own.
        SeqCase{"TenMegabyteComment", TONE + "# " + TEN_MB + "\n00:00 a\n",
                "Badly constructed time \"" + X4095 + "\", line 3:\n  " + X4095 + "\n", 1, ""},
        SeqCase{"TenMegabyteCommentThatEndsInBlanks", TONE + "#" + std::string(4094, 'x') + std::string(10000000, ' ') +
                                                       "\n00:00 a\n",
                "", 0, ONE_PERIOD_LISTING},
        SeqCase{"NegativeZero", "a: -0-0/-0 pink/-0\n-0:-0 a\n", "", 0,
                "* 00:00:00 -0.00-0.00/-0.00 pink/-0.00\n  00:00:00  ::" + std::string(13, ' ') + "  ::" +
                    std::string(7, ' ') + "\n\n"},
        SeqCase{"BeyondTheDoubleRange", "a: 1e309+1/1\n00:00 a\n",
                "Bad sequence file content at line: 1\n  a: 1e309+1/1\n", 1, ""},
        SeqCase{"HugeTimeNumbers", TONE + "99999999999:00 a\n",
                "Badly constructed time \"99999999999:00\", line 2:\n  99999999999:00 a\n", 1, ""}),
    [](const testing::TestParamInfo<SeqCase>& info) { return std::string(info.param.name); });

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
// and playback clamps them into a clean full-scale signal.
TEST(ExtremeNumbers, HugeFiniteValuesListAndPlay) {
  std::string seq = writeFile("huge.seq", "a: 1e308+1e308/1e308 bell1e308/1e308\n00:00 a\n");
  RunResult listing = runPelorin({"-D", seq});
  EXPECT_EQ(listing.status, 0);
  char first[1024];
  std::snprintf(first, sizeof first, "* 00:00:00 %.2f%+.2f/%.2f\n", 1e308, 1e308, 1e308 * 40.96 / 40.96);
  EXPECT_EQ(listing.out.substr(0, listing.out.find('\n') + 1), first);
  EXPECT_EQ(listing.err, "");

  RunResult play = runPelorin({"-S", "-Q", "-r", "8000", "-L", "0:0:1", "-o", "huge.raw", seq});
  EXPECT_EQ(play.status, 0);
  EXPECT_EQ(play.err, "");
  EXPECT_EQ(readFile(testDir() + "/huge.raw").size(), 32000u);
}

std::vector<std::int16_t> render(const std::string& name, const std::string& tone_set) {
  std::string seq = writeFile(name + ".seq", "a: " + tone_set + "\n00:00 a\n");
  RunResult r = runPelorin({"-S", "-Q", "-r", "8000", "-L", "0:0:1", "-o", name + ".raw", seq});
  EXPECT_EQ(r.status, 0) << r.err;
  return samples16(readFile(testDir() + "/" + name + ".raw"));
}

// Eight voices at 100 % add up to eight times full scale: the mix saturates at
// full scale and keeps the sign of the single voice, where a wrapping sum
// would flip loud peaks to the opposite sign.
TEST(ExtremeNumbers, EightFullVoicesSaturateWithoutWrapping) {
  struct Case {
    const char* name;
    std::string one;
  } cases[] = {{"tone", "200+0/100"}, {"noise", "pink/100"}, {"beating", "200+7/100"}};
  for (const Case& c : cases) {
    std::string eight = c.one;
    for (int i = 1; i < 8; ++i) eight += " " + c.one;
    std::vector<std::int16_t> single = render(std::string(c.name) + "1", c.one);
    std::vector<std::int16_t> loud = render(std::string(c.name) + "8", eight);
    ASSERT_EQ(single.size(), 16000u) << c.name;
    ASSERT_EQ(loud.size(), single.size()) << c.name;
    int flips = 0, quieter = 0;
    for (std::size_t i = 0; i < single.size(); ++i) {
      if ((single[i] > 0 && loud[i] < 0) || (single[i] < 0 && loud[i] > 0)) ++flips;
      if (std::abs(loud[i]) < std::abs(single[i])) ++quieter;
    }
    EXPECT_EQ(flips, 0) << c.name;
    EXPECT_EQ(quieter, 0) << c.name;
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767) << c.name;
    EXPECT_LE(*std::min_element(loud.begin(), loud.end()), -32767) << c.name;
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

std::string nestedBlocks(int depth) {
  std::string seq = TONE;
  for (int i = 0; i < depth; ++i)
    seq += "b" + std::to_string(i) + ": {\n+00:00 " + (i + 1 < depth ? "b" + std::to_string(i + 1) : "a") + "\n}\n";
  return seq + "00:00 b0\n";
}

TEST(ExtremeSize, DeeplyNestedBlocks) {
  // Each level adds "+00:00" to the time word: 600 levels still fit a line.
  RunResult deep = runPelorin({"-D", writeFile("deep.seq", nestedBlocks(600))});
  EXPECT_EQ(deep.status, 0);
  EXPECT_EQ(deep.out, ONE_PERIOD_LISTING);

  // Past the line size, the line that names the block that does not fit is quoted.
  int depth = 1000;
  std::string seq = nestedBlocks(depth);
  int using_line = 1 + 3 * depth + 1;
  std::string word = "00:00";
  std::string quoted = "00:00 b0";
  for (int i = 0;; ++i) {
    std::string body = "+00:00 b" + std::to_string(i + 1);
    if (word.size() + body.size() > 4095) break;
    quoted = word + body;
    word += "+00:00";
  }
  RunResult r = runPelorin({"-D", writeFile("deeper.seq", seq)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Generated line too long, line " + std::to_string(using_line) + ":\n  " + quoted + "\n");
}

TEST(ExtremeSize, LongBlockCycle) {
  std::string seq = TONE;
  for (int i = 0; i < 300; ++i) seq += "c" + std::to_string(i) + ": {\n+00:00 c" + std::to_string((i + 1) % 300) + "\n}\n";
  seq += "00:00 c0\n";
  std::string word = "00:00";
  for (int i = 0; i < 300; ++i) word += "+00:00";
  RunResult r = runPelorin({"-D", writeFile("cycle.seq", seq)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Block \"c0\" uses itself, line 902:\n  " + word + " c0\n");
}

// Blocks that use the next block twice, 30 levels deep, would ask for 2^30
// time lines from a file of a few hundred bytes; the expansion stops at its
// bound with a message instead of taking all the memory there is. Exactly as
// many lines as the bound allows still play.
TEST(ExtremeSize, BlocksMultiplyingTheirLinesStopAtTheBound) {
  std::string doubling = TONE;
  for (int i = 0; i < 30; ++i) {
    std::string next = i + 1 < 30 ? "b" + std::to_string(i + 1) : "a";
    doubling += "b" + std::to_string(i) + ": {\n+00:00 " + next + "\n+00:00 " + next + "\n}\n";
  }
  RunResult blown = runPelorin({"-D", writeFile("doubling.seq", doubling + "00:00 b0\n")});
  EXPECT_EQ(blown.status, 1);
  const std::string head = "Blocks generate more than 200000 time lines, line 122:\n  00:00+00:00";
  EXPECT_EQ(blown.err.substr(0, head.size()), head);
  EXPECT_EQ(blown.out, "");

  std::string thousand = TONE + "k: {\n";
  for (int i = 0; i < 1000; ++i) thousand += "+00:00 a\n";
  thousand += "}\n";
  std::string uses;
  for (int i = 0; i < 200; ++i) uses += "00:00 k\n";
  RunResult full = runPelorin({"-D", writeFile("full.seq", thousand + uses)});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.out, ONE_PERIOD_LISTING);
  RunResult over = runPelorin({"-D", writeFile("over.seq", thousand + uses + "00:00 k\n")});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "Blocks generate more than 200000 time lines, line 1204:\n  00:00 k\n");
}

struct OptionCase {
  std::vector<std::string> args;  // before the sequence file
  int status;
  std::string err;  // "usage" for the usage text
};

// The options at and beyond their limits. Accepted ones either list (-D) or
// run into /dev/full, which proves that every check before output passed.
TEST(OptionLimits, AtAndBeyond) {
  std::string seq = writeFile("plain.seq", TONE + "00:00 a\n");
  const std::string OUTPUT_ERROR = "Output error\n";
  const std::string TOO_LONG =
      "WAV output too long for the 4 GB size limit of the WAV header; use raw output or a shorter length\n";
  const std::vector<OptionCase> cases = {
      {{"-r", "9", "-D"}, 1, "usage"},
      {{"-r", "10", "-D"}, 0, ""},
      {{"-r", "1000000", "-D"}, 0, ""},
      {{"-r", "1000001", "-D"}, 1, "usage"},
      {{"-r", "-0", "-D"}, 1, "usage"},
      {{"-r", "-44100", "-D"}, 1, "usage"},
      {{"-r", "4294967306", "-D"}, 1, "usage"},  // 10 after wrapping at 32 bits
      {{"-r", "1e308", "-D"}, 1, "usage"},
      {{"-q", "939130", "-D"}, 0, ""},
      {{"-q", "939131", "-D"}, 1, "usage"},
      {{"-r", "8000", "-q", "1349999", "-D"}, 0, ""},
      {{"-r", "8000", "-q", "1350000", "-D"}, 1, "usage"},
      {{"-r", "10", "-q", "863999", "-D"}, 0, ""},
      {{"-r", "10", "-q", "864000", "-D"}, 1, "usage"},
      {{"-q", "2147483647", "-D"}, 1, "usage"},
      {{"-q", "2147483648", "-D"}, 1, "usage"},
      {{"-q", "-2147483648", "-D"}, 0, ""},
      {{"-q", "-2147483649", "-D"}, 1, "usage"},
      {{"-q", "-0", "-D"}, 0, ""},
      {{"-L", "23:59:59", "-D"}, 0, ""},
      {{"-L", "24:00", "-D"}, 1, "usage"},
      {{"-L", "0:0:60", "-D"}, 1, "usage"},
      {{"-L", "-0:-0", "-D"}, 0, ""},
      {{"-L", "000:00", "-D"}, 1, "usage"},
      {{"-L", "9999999999999999999:00", "-D"}, 1, "usage"},
      {{"-b", "8", "-D"}, 0, ""},
      {{"-b", "16", "-D"}, 0, ""},
      {{"-b", "0", "-D"}, 1, "usage"},
      {{"-b", "-8", "-D"}, 1, "usage"},
      {{"-b", "4294967304", "-D"}, 1, "usage"},
      {{"-b", "16.0", "-D"}, 1, "usage"},
      // The WAV size limit: 6:45:47 of 16-bit 44100 Hz data fits the header, one second more does not.
      {{"-S", "-Q", "-W", "-L", "06:45:47", "-o", "/dev/full"}, 1, OUTPUT_ERROR},
      {{"-S", "-Q", "-W", "-L", "06:45:48", "-o", "/dev/full"}, 1, TOO_LONG},
      {{"-S", "-Q", "-W", "-b", "8", "-L", "13:31:35", "-o", "/dev/full"}, 1, OUTPUT_ERROR},
      {{"-S", "-Q", "-W", "-b", "8", "-L", "13:31:36", "-o", "/dev/full"}, 1, TOO_LONG},
      {{"-S", "-Q", "-W", "-r", "1000000", "-L", "00:17:53", "-o", "/dev/full"}, 1, OUTPUT_ERROR},
      {{"-S", "-Q", "-W", "-r", "1000000", "-L", "00:17:54", "-o", "/dev/full"}, 1, TOO_LONG},
      {{"-S", "-Q", "-L", "23:59:59", "-o", "/dev/full"}, 1, OUTPUT_ERROR},  // raw output has no size limit
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(seq);
    RunResult r = runPelorin(args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.err, c.err == "usage" ? usageText() : c.err) << shown;
    if (c.status == 0) {
      EXPECT_EQ(r.out, ONE_PERIOD_LISTING) << shown;
    }
  }
}

TEST(OptionLimits, ExtremeRatesPlay) {
  std::string seq = writeFile("plain.seq", TONE + "00:00 a\n");
  struct Case {
    const char* rate;
    std::size_t bytes;
  } cases[] = {{"10", 40}, {"11", 44}, {"1000000", 4000000}};
  for (const Case& c : cases) {
    RunResult r = runPelorin({"-S", "-Q", "-r", c.rate, "-L", "0:0:1", "-o", "rate.raw", seq});
    EXPECT_EQ(r.status, 0) << c.rate << r.err;
    EXPECT_EQ(readFile(testDir() + "/rate.raw").size(), c.bytes) << c.rate;
  }
}

TEST(OptionLimits, ImmediateLineAtTheBufferSize) {
  // "immediate:", a blank and the word, and the NUL fill 4096 characters exactly.
  std::string fits = std::string(4084 - 9, '0') + "200+10/20";
  RunResult r = runPelorin({"-D", "-i", fits});
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
  EXPECT_EQ(r.out, ONE_PERIOD_LISTING);
  RunResult over = runPelorin({"-D", "-i", "0" + fits});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "Tone-specs too long\n");
  std::vector<std::string> many{"-D", "-i"};
  for (int i = 0; i < 1000; ++i) many.push_back("-");
  RunResult words = runPelorin(many);
  EXPECT_EQ(words.status, 0);
  EXPECT_EQ(words.out, "* 00:00:00 -\n  00:00:00 -\n\n");
}

}  // namespace
}  // namespace pelorin::e2e
