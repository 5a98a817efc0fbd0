// A night in one file: the raw output piped into the encoders users have,
// for the lengths a WAV file cannot hold, and read back by ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// Runs a shell pipeline in the test's folder; a failure anywhere in it fails the run.
RunResult pipeline(const std::string& command) { return runProgram({"bash", "-o", "pipefail", "-c", command}); }

std::string quoted(const std::string& word) { return "'" + word + "'"; }

// One stream property of an encoded file, as ffprobe reads it.
std::string probe(const std::string& path, const std::string& entry) {
  RunResult r =
      runProgram({"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", path});
  EXPECT_EQ(r.status, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// The preview of the night, sixty times as fast, through the commands of the
// README: the frames the loop's clock needs to cover its eight hours, a
// little more than a sixtieth (484.5 s) since a block of 92.88 ms covers
// 5520.88 ms.
constexpr long long NIGHT_PREVIEW_FRAMES = 21367029;

std::string previewOfTheNight() { return quoted(pelorinPath()) + " -Q -q 60 -E -O " + quoted(example("night.seq")); }

TEST(NightInOneFile, FlacHoldsEveryFrameLosslessly) {
  struct Case {
    const char* encoder;
    const char* command;  // from the raw samples on standard input to night.flac
  } cases[] = {
      {"ffmpeg", "ffmpeg -v error -f s16le -ar 44100 -ac 2 -i - night.flac"},
      {"sox", "sox -t raw -e signed -b 16 -c 2 -r 44100 - night.flac"},
  };
  RunResult raw = pipeline(previewOfTheNight() + " | md5sum");
  ASSERT_EQ(raw.status, 0) << raw.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    std::string flac = testDir() + "/night.flac";
    std::remove(flac.c_str());
    RunResult encode = pipeline(previewOfTheNight() + " | " + c.command);
    ASSERT_EQ(encode.status, 0) << encode.err;
    EXPECT_EQ(probe(flac, "stream=codec_name"), "flac");
    EXPECT_EQ(probe(flac, "stream=sample_rate"), "44100");
    EXPECT_EQ(probe(flac, "stream=channels"), "2");
    EXPECT_EQ(probe(flac, "stream=duration_ts"), std::to_string(NIGHT_PREVIEW_FRAMES));
    RunResult decoded = pipeline("ffmpeg -v error -i night.flac -f s16le - | md5sum");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, raw.out);  // the very samples Pelorin wrote
  }
}

// Opus codes 48000 Hz in frames of 20 ms: ffmpeg resamples, and the length
// read back is the night's to within a frame.
TEST(NightInOneFile, OpusHoldsTheWholePreview) {
  RunResult encode = pipeline(previewOfTheNight() + " | ffmpeg -v error -f s16le -ar 44100 -ac 2 -i - night.opus");
  ASSERT_EQ(encode.status, 0) << encode.err;
  std::string opus = testDir() + "/night.opus";
  EXPECT_EQ(probe(opus, "stream=codec_name"), "opus");
  EXPECT_EQ(probe(opus, "stream=channels"), "2");
  double seconds = std::atof(probe(opus, "format=duration").c_str());
  EXPECT_NEAR(seconds, NIGHT_PREVIEW_FRAMES / 44100.0, 0.02);
}

// The codec that ffprobe finds in a file of the name's ending.
std::string codecOf(const std::string& name) {
  for (auto [ending, codec] :
       {std::pair<std::string, std::string>{".opus", "opus"}, {".mp3", "mp3"}, {".flac", "flac"}, {".m4a", "aac"}})
    if (name.ends_with(ending)) return codec;
  return "?";
}

// The file a README line writes: the word after -o, else its last word.
std::string fileOf(const std::string& line) {
  std::string command = line.substr(0, line.find(" #"));
  while (!command.empty() && command.back() == ' ') command.pop_back();
  std::size_t o = command.find(" -o ");
  if (o != std::string::npos) return command.substr(o + 4, command.find(' ', o + 4) - o - 4);
  return command.substr(command.rfind(' ') + 1);
}

// The README's lines for a night in one file, as written but for two seconds
// of the night in place of the whole of it (Pelorin's own encoders, and the
// pipe for a format it does not write), run a second time over the files of
// the first: each file holds the two seconds in the codec its name says.
TEST(NightInOneFile, ReadmeLinesRunTwice) {
  std::string readme = readFile(std::string(PELORIN_EXAMPLES) + "/../README.md");
  std::size_t section = readme.find("### Rendering a whole night");
  ASSERT_NE(section, std::string::npos);
  std::size_t section_end = readme.find("\n### ", section + 1);
  int lines = 0;
  for (std::size_t from = readme.find("```sh\n", section); from < section_end; from = readme.find("```sh\n", from)) {
    from += 6;
    std::size_t to = readme.find("```", from);
    std::string block = readme.substr(from, to - from);
    from = to + 3;
    for (std::size_t at = 0, end; (end = block.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = block.substr(at, end - at);
      SCOPED_TRACE(line);
      std::string file = fileOf(line);
      ++lines;
      // A build without its encoders refuses -o night.opus; the pipes are for it too.
      if (!PELORIN_ENCODES && line.find(" -o ") != std::string::npos) continue;
      for (auto [written, run] : {std::pair<std::string, std::string>{"build/pelorin", quoted(pelorinPath())},
                                  {"-S -E", "-S -L 00:00:02"},
                                  {"examples/night.seq", quoted(example("night.seq"))}}) {
        std::size_t found = line.find(written);
        ASSERT_NE(found, std::string::npos) << written;
        line.replace(found, written.size(), run);
      }
      for (int round = 1; round <= 2; ++round) {
        RunResult r = pipeline(line);
        EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.err;
      }
      EXPECT_EQ(probe(testDir() + "/" + file, "stream=codec_name"), codecOf(file));
      EXPECT_NEAR(std::atof(probe(testDir() + "/" + file, "format=duration").c_str()), 2.0, 0.1);
    }
  }
  EXPECT_EQ(lines, 5);
}

}  // namespace
}  // namespace pelorin::e2e
