#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const char USAGE[] =
    "Pelorin version 1.0.6\n"
    "\n"
    "Usage: pelorin [options] seq-file\n"
    "       pelorin [options] -i tone-specs ...\n"
    "\n"
    "Options:  -D        Display the full interpreted sequence instead of playing it\n"
    "          -Q        Quiet - don't display running status\n"
    "          -i        Immediate.  Take the remainder of the command line to be\n"
    "                     tone-specifications, and play them continuously\n"
    "          -q mult   Quick.  Run through quickly (real time x `mult') from the\n"
    "                     start time, rather than wait for real time to pass\n"
    "\n"
    "          -r rate   Manually select the output rate (default is 44100 Hz)\n"
    "          -b bits   Select the number bits for output (8 or 16, default 16)\n"
    "          -L time   Select the length of time (hh:mm or hh:mm:ss) to output\n"
    "                     for.  Default is to output forever.\n"
    "          -S        Output from the first tone-set in the sequence (Start),\n"
    "                     instead of working in real-time.  Equivalent to `-q 1'.\n"
    "          -E        Output until the last tone-set in the sequence (End),\n"
    "                     instead of outputting forever.\n"
    "\n"
    "          -o file   Output raw data to the given file instead of /dev/dsp\n"
    "          -O        Output raw data to the standard output\n"
    "          -W        Output a WAV-format file instead of raw data\n"
    "\n";

TEST(Usage, NoArgumentsPrintsTheUsageText) {
  RunResult r = runPelorin({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, USAGE);
  EXPECT_EQ(r.out, "");
}

// Every malformed command line ends with the usage text alone: before the
// sequence is read and before the WAV checks.
TEST(Usage, MalformedCommandLines) {
  const std::string seq = writeFile("plain.seq", "a: 200+10/20\n00:00 a\n");
  const std::vector<std::vector<std::string>> cases = {
      {"-Q"},                         // only options
      {"-D", "-S"},
      {"-x", seq},                    // not an option letter
      {"-d", seq},                    // letters are case-sensitive
      {"-D-", seq},
      {"--", seq},                    // "-" is not an option letter
      {"--"},
      {seq, "-Q"},                    // options after the first word are words
      {"-D", seq, seq},               // more than one sequence file
      {"-D", "-", seq},
      {"-b"},                         // an argument is missing
      {"-D", "-o"},
      {"-D", "-q"},
      {"-Db", "8"},                   // the argument taken, no word left
      {"-bD", "8"},
      {"-ob", "out.raw"},             // two letters, one word
      {"-i"},                         // no tone-spec
      {"-D", "-i"},
      {"-D", "-i", "-x", "200+10/20"},  // a tone-spec that looks like an option
      {"-x", testDir() + "/missing.seq"},
      {"-W", "-b", "9", seq},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += "'" + a + "' ";
    RunResult r = runPelorin(args);
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.err, USAGE) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

}  // namespace
}  // namespace pelorin::e2e
