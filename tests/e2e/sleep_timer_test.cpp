// The sleep timer: thirty minutes from its start, ending in silence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// The peak level, in dBFS, of the part of a WAV file that sox's trim selects.
double peakDb(const std::string& wav, const std::vector<std::string>& trim) {
  std::vector<std::string> args{"sox", wav, "-n", "trim"};
  args.insert(args.end(), trim.begin(), trim.end());
  args.push_back("stats");
  RunResult r = runProgram(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t at = r.err.find("Pk lev dB");
  if (at == std::string::npos) return 0;
  return std::atof(r.err.c_str() + at + 9);
}

TEST(SleepTimer, EndsThirtyMinutesAfterItsStartInSilence) {
  RunResult r = runPelorin({"-Q", "-E", "-r", "8000", "-W", "-o", "timer.wav", example("sleep-timer.seq")},
                           frozenAt("2026-12-22 23:10:00"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string wav = testDir() + "/timer.wav";
  RunResult length = runProgram({"sox", "--i", "-s", wav});
  EXPECT_EQ(length.out, std::to_string(30 * 60 * 8000) + "\n");
  double middle = peakDb(wav, {"0:10:00", "1"});
  EXPECT_GT(middle, -20);
  // The fade is linear: a fifth of the level is left a minute before the end.
  EXPECT_LT(peakDb(wav, {"0:29:00", "1"}), middle - 12);
  EXPECT_LT(peakDb(wav, {"-1"}), -60);
}

// The README's one-off timer, its printf as written, gives the day of the file.
TEST(SleepTimer, ReadmePrintfGivesTheSameDayOnStandardInput) {
  std::string readme = readFile(std::string(PELORIN_EXAMPLES) + "/../README.md");
  std::size_t at = readme.find("\nprintf 'calm:");
  ASSERT_NE(at, std::string::npos);
  std::string printf_command = readme.substr(at + 1, readme.find(" |", at) - at - 1);
  RunOptions frozen = frozenAt("2026-12-22 23:10:00");
  RunResult from_file = runPelorin({"-D", example("sleep-timer.seq")}, frozen);
  RunResult from_stdin =
      runProgram({"bash", "-o", "pipefail", "-c", printf_command + " | '" + pelorinPath() + "' -D -"}, frozen);
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.out, from_file.out);
  EXPECT_EQ(from_file.out.substr(0, 11), "* 23:10:00 ");
}

}  // namespace
}  // namespace pelorin::e2e
