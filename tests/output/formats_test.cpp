// The table of output formats: names in any case, the endings Pelorin does
// not write, the rates each takes, and the completion that offers the names.
#include "output/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// Only what follows the last dot of the last path component counts, in any letter case: "a.wav.x"
// ends in x, which no format claims, and the dot in "d.wav/a" belongs to a folder, so both are
// raw. A null name is raw too.
TEST(Formats, NamesChooseTheirFormatInAnyCase) {
  struct Case {
    const char* name;
    OutputFormat format;
  } cases[] = {
      {"a.wav", FORMAT_WAV},    {"A.WAV", FORMAT_WAV},   {"a.flac", FORMAT_FLAC}, {"a.Ogg", FORMAT_VORBIS},
      {"a.oga", FORMAT_VORBIS}, {"a.opus", FORMAT_OPUS}, {"a.MP3", FORMAT_MP3},   {"a.raw", FORMAT_RAW},
      {"a", FORMAT_RAW},        {"a.wav.x", FORMAT_RAW}, {"d.wav/a", FORMAT_RAW}, {".wav", FORMAT_WAV},
      {"a.m4a", FORMAT_RAW},    {nullptr, FORMAT_RAW},
  };
  for (const Case& c : cases) EXPECT_EQ(formatOfName(c.name), c.format) << (c.name ? c.name : "null");
  // The result is the format's label, not the ending as typed, so "AIF" gives "AIFF". It is null
  // for a format that is written and for a name without a dot.
  EXPECT_STREQ(unwrittenFormatOf("night.m4a"), "M4A");
  EXPECT_STREQ(unwrittenFormatOf("night.AIF"), "AIFF");
  EXPECT_STREQ(unwrittenFormatOf("night.mka"), "MKA");
  EXPECT_EQ(unwrittenFormatOf("night.flac"), nullptr);
  EXPECT_EQ(unwrittenFormatOf("m4a"), nullptr);
}

// The options are globals and are not reset between steps, so each expectation sees all those set
// above it: the last one has -o, -W and -O together.
TEST(Formats, TheRunsFormatFollowsTheOptions) {
  resetState();
  opt_o = "x.wav";
  EXPECT_EQ(runFormat(), FORMAT_WAV);
  opt_o = "x";
  EXPECT_EQ(runFormat(), FORMAT_RAW);
  // The name "x" has no ending, so -W decides here; with "x.flac" below, the ending decides
  // although -W is still set.
  opt_W = 1;
  EXPECT_EQ(runFormat(), FORMAT_WAV);
  opt_o = "x.flac";
  EXPECT_EQ(runFormat(), FORMAT_FLAC) << "refused later, with its message";
  opt_O = 1;
  EXPECT_EQ(runFormat(), FORMAT_WAV) << "-O wins over -o";
  resetState();
}

// A rate may be kept, raised to one the format takes (44100 becomes 48000 for Opus), or answered
// with 0 when the format cannot have it (96000 for MP3).
TEST(Formats, RatesAndBitRates) {
  EXPECT_EQ(formatRate(FORMAT_OPUS, 44100), 48000);
  EXPECT_EQ(formatRate(FORMAT_OPUS, 24000), 24000);
  EXPECT_EQ(formatRate(FORMAT_MP3, 11025), 11025);
  EXPECT_EQ(formatRate(FORMAT_MP3, 96000), 0);
  EXPECT_EQ(formatRate(FORMAT_FLAC, 96000), 96000);
  EXPECT_EQ(formatRate(FORMAT_VORBIS, 22050), 22050);
  EXPECT_EQ(mp3BitRates(44100).front(), 32);
  EXPECT_EQ(mp3BitRates(44100).back(), 320);
  EXPECT_EQ(mp3BitRates(22050).back(), 160);
  EXPECT_EQ(mp3BitRates(11025).back(), 64);
  for (const FormatRow& row : formatRows()) {
    SCOPED_TRACE(row.name.value);
    // Comparing the two truth values checks both directions: a lossless row has no bit rate, and a
    // lossy row must have one.
    EXPECT_EQ(row.bit_rate == BIT_RATE_NONE, row.lossless.value);
    // The addresses are compared, so formatRow must return the table's own row and not an equal
    // copy.
    EXPECT_EQ(&formatRow(row.format), &row);
  }
}

// The completion offers each ending of the table once a dot is typed, and no other.
TEST(Formats, TheCompletionOffersTheTablesEndings) {
  std::ifstream script(PELORIN_SOURCE_DIR "/completion/pelorin");
  std::stringstream text;
  text << script.rdbuf();
  std::string all = text.str();
  std::size_t at = all.find("for e in ");
  ASSERT_NE(at, std::string::npos);
  // "for e in " is 9 characters long, so the list runs from at + 9 up to the next semicolon.
  std::string list = all.substr(at + 9, all.find(';', at) - at - 9);
  std::vector<std::string> offered;
  std::stringstream words(list);
  for (std::string w; words >> w;) offered.push_back("." + w);
  std::vector<std::string> endings;
  for (const FormatRow& row : formatRows()) {
    endings.push_back(row.ending.value);
    if (*row.other_ending.value) endings.push_back(row.other_ending.value);
  }
  // Only the table's endings are sorted; the script must therefore list its words in sorted order,
  // each once.
  std::sort(endings.begin(), endings.end());
  EXPECT_EQ(offered, endings);
}

}  // namespace
}  // namespace pelorin
