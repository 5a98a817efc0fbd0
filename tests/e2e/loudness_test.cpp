// The README's table of loudness by kind, measured again as it says it was:
// a minute of each voice alone, through ffmpeg's EBU R 128 meter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

struct Row {
  std::string voice;  // the tone-spec in its first column
  double lufs;        // the loudness it gives
};

// "−14.9" (with the README's minus sign) as a number.
double readmeNumber(std::string text) {
  const std::string minus = "\xe2\x88\x92";
  bool negative = text.compare(0, minus.size(), minus) == 0;
  if (negative) text.erase(0, minus.size());
  double value = std::strtod(text.c_str(), nullptr);
  return negative ? -value : value;
}

// Every loudness the README gives for a voice in its section on loudness by
// kind: the first cell of each row of its table and the loudness beside it,
// and each "`VOICE` (-X LUFS)", "`VOICE` measures -X LUFS" or "`VOICE` -X LUFS"
// (with the README's minus sign) in the table's other cells and the text.
std::vector<Row> readmeRows(const std::string& readme) {
  std::size_t from = readme.find("Loudness by kind");
  std::size_t to = readme.find("\n\n", readme.find("\n\n", readme.find("| Voice | Loudness |", from)) + 2);
  const std::string section = readme.substr(from, to - from);
  std::vector<Row> rows;
  const std::string number = "((?:\xe2\x88\x92)?[0-9]+\\.[0-9]) LUFS";
  const std::regex row_start("\n\\| `([^`]+)`[^|]*\\| " + number);
  const std::regex in_text("`([^`]+)`(?: \\(| measures | )" + number);
  for (const std::regex& pattern : {row_start, in_text})
    for (std::sregex_iterator m(section.begin(), section.end(), pattern), end; m != end; ++m)
      rows.push_back({(*m)[1], readmeNumber((*m)[2])});
  return rows;
}

double measuredLoudness(const std::string& wav) {
  RunResult r = runProgram({"ffmpeg", "-nostats", "-hide_banner", "-i", wav, "-af", "ebur128", "-f", "null", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t at = r.err.rfind(" I:");
  EXPECT_NE(at, std::string::npos) << r.err;
  return at == std::string::npos ? 0 : std::strtod(r.err.c_str() + at + 3, nullptr);
}

TEST(ReadmeLoudness, EachKindMeasuresWhatTheTableSays) {
  std::string readme = readFile(std::string(PELORIN_EXAMPLES) + "/../README.md");
  std::vector<Row> rows = readmeRows(readme);
  // The seven kinds of the table, four amplitudes that match them, and three
  // other amplitudes and carriers of the text.
  ASSERT_EQ(rows.size(), 14u);
  if (PELORIN_SOUND_FILES) example("rain.seq");  // makes rain.flac beside it, as its comment says
  for (const Row& row : rows) {
    SCOPED_TRACE(row.voice);
    if (row.voice.starts_with("file:") && !PELORIN_SOUND_FILES) continue;
    RunResult r = runPelorin({"-Q", "-S", "-L", "0:01:00", "-W", "-o", "m.wav", "-i", row.voice});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(measuredLoudness(testDir() + "/m.wav"), row.lufs, 0.11);
  }
  std::remove((testDir() + "/m.wav").c_str());
}

}  // namespace
}  // namespace pelorin::e2e
