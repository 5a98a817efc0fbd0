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
    "          -v dB     Volume: raise or lower every output by dB (default 0)\n"
    "          -F time   Fade out over the last `time' of the -L or -E length\n"
    "          -S        Output from the first tone-set in the sequence (Start),\n"
    "                     instead of working in real-time.  Equivalent to `-q 1'.\n"
    "          -E        Output until the last tone-set in the sequence (End),\n"
    "                     instead of outputting forever.\n"
    "\n"
    "          -o file   Output to the given file instead of playing it: WAV,\n"
    "                     FLAC, Ogg, Opus or MP3 by its name, else raw data\n"
    "          -O        Output raw data to the standard output\n"
    "          -W        Output a WAV-format file instead of raw data\n"
    "          -k kbit   Bit rate of Opus, MP3 or Ogg output in kbit/s\n"
    "\n"
    "          -h        Show this text (also --help); --version shows the version\n"
    "Without -o or -O the sound plays on the sound device: $AUDIODEV, else \"default\".\n"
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
      {"-Q"},  // only options
      {"-D", "-S"},
      {"-x", seq},  // not an option letter
      {"-d", seq},  // letters are case-sensitive
      {"-D-", seq},
      {"--", seq},  // "-" is not an option letter
      {"--"},
      {seq, "-Q"},       // options after the first word are words
      {"-D", seq, seq},  // more than one sequence file
      {"-D", "-", seq},
      {"-b"},  // an argument is missing
      {"-D", "-o"},
      {"-D", "-q"},
      {"-Db", "8"},  // the argument taken, no word left
      {"-bD", "8"},
      {"-ob", "out.raw"},  // two letters, one word
      {"-i"},              // no tone-spec
      {"-D", "-i"},
      {"-D", "-i", "-x", "200+10/20"},  // a tone-spec that looks like an option
      {"-x", testDir() + "/missing.seq"},
      {"-W", "-b", "9", seq},
      {"--helpme"},  // only --help and --version are words of their own
      {"--Version", seq},
      {"--version=1"},
      {"---help"},
      {"--", "--help"},
      {"-x", "--help"},  // the scan stops at the first fault
      {"-xh"},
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

// --help and -h (also among other options, or joined to them) print the
// usage text, exactly as a malformed command line shows it, on standard
// output with status 0; --version prints the name and version. The same for
// pelorin-plot, whose usage text is its own.
TEST(Usage, HelpAndVersionOnStandardOutput) {
  const std::string seq = writeFile("plain.seq", "a: 200+10/20\n00:00 a\n");
  const std::string plot_usage = runProgram({PELORIN_PLOT_BIN}).err;
  ASSERT_EQ(plot_usage.rfind("pelorin-plot version " PELORIN_VERSION "\n", 0), 0u);
  const std::string pelorin = pelorinPath(), plot = PELORIN_PLOT_BIN;
  struct Case {
    std::vector<std::string> line;
    std::string out;
  } cases[] = {
      {{pelorin, "--help"}, USAGE},
      {{pelorin, "-h"}, USAGE},
      {{pelorin, "-S", "-h", seq}, USAGE},
      {{pelorin, "-Sh"}, USAGE},
      {{pelorin, "-Q", "--help", "-x"}, USAGE},
      {{pelorin, "--version"}, "pelorin " PELORIN_VERSION "\n"},
      {{pelorin, "-D", "--version", seq}, "pelorin " PELORIN_VERSION "\n"},
      {{plot, "--help"}, plot_usage},
      {{plot, "-h"}, plot_usage},
      {{plot, "-o", "x.svg", "-h", seq}, plot_usage},
      {{plot, "--version"}, "pelorin-plot " PELORIN_VERSION "\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.line) shown += "'" + a + "' ";
    RunResult r = runProgram(c.line);
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
  EXPECT_FALSE(exists(testDir() + "/x.svg"));
  // A standard output that takes nothing, or is closed, is a failed write,
  // as for the audio.
  for (const std::string& program : {pelorin, plot}) {
    for (const char* output : {"> /dev/full", ">&-"}) {
      RunResult r = runShell("'" + program + "' --version " + output);
      EXPECT_EQ(r.status, 1) << program << " " << output;
      EXPECT_EQ(r.err, "Output error\n") << program << " " << output;
    }
  }
  // Anything else that begins with -- is no option of pelorin-plot either.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--helpme", seq}, {"--", seq}, {"--version=1"}, {"-o", "x.svg", "--", "-h"}}) {
    RunResult r = runProgram(join({plot}, args));
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, plot_usage) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
}

}  // namespace
}  // namespace pelorin::e2e
