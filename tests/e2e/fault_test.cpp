// Faults of the world outside: outputs that refuse bytes, go away, or cannot
// be opened, and memory that runs out. Each ends with its message and status
// 1; output that was written completely is exactly as long as it says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string SEQ = "a: 200+10/20\nb: 300-4/30 pink/10\n00:00 a\n00:00:03 b\n";
const std::string OUTPUT_ERROR = "Output error\n";

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

// Runs a shell command line in which "PELORIN" stands for the built binary.
RunResult runShell(std::string line, const std::string& shell = "/bin/sh") {
  for (std::size_t at; (at = line.find("PELORIN")) != std::string::npos;) line.replace(at, 7, shellWord(pelorinPath()));
  return runProgram({shell, "-c", line});
}

bool pelorinIsSanitized() {
  static const bool sanitized = runShell("ldd PELORIN").out.find("libasan") != std::string::npos;
  return sanitized;
}

TEST(OutputFault, DeviceFull) {
  std::string seq = writeFile("day.seq", SEQ);
  const std::vector<std::vector<std::string>> cases = {
      {"-S", "-Q", "-o", "/dev/full", seq},
      {"-S", "-Q", "-W", "-E", "-o", "/dev/full", seq},
      {"-S", "-Q", "-b", "8", "-L", "0:0:1", "-o", "/dev/full", seq},
  };
  for (const auto& args : cases) {
    RunResult r = runPelorin(args);
    EXPECT_EQ(r.status, 1) << args[2];
    EXPECT_EQ(r.err, OUTPUT_ERROR) << args[2];
  }
  RunResult to_stdout = runShell("exec PELORIN -S -Q -O " + shellWord(seq) + " > /dev/full");
  EXPECT_EQ(to_stdout.status, 1);
  EXPECT_EQ(to_stdout.err, OUTPUT_ERROR);
  // The listing's write errors are ignored, as for every display.
  RunResult listing = runShell("exec PELORIN -D " + shellWord(seq) + " > /dev/full");
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.err, "");
}

TEST(OutputFault, ClosedStandardOutput) {
  std::string seq = writeFile("day.seq", SEQ);
  RunOptions closed;
  closed.close_stdout = true;
  RunResult audio = runPelorin({"-S", "-Q", "-O", seq}, closed);
  EXPECT_EQ(audio.status, 1);
  EXPECT_EQ(audio.err, OUTPUT_ERROR);
  RunResult wav = runPelorin({"-S", "-Q", "-W", "-E", "-O", seq}, closed);
  EXPECT_EQ(wav.status, 1);
  EXPECT_EQ(wav.err, OUTPUT_ERROR);
  RunResult listing = runPelorin({"-D", seq}, closed);
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.err, "");
  // The output file then takes descriptor 1 itself, and gets every byte.
  RunResult file = runPelorin({"-S", "-Q", "-r", "8000", "-L", "0:0:2", "-o", "out.raw", seq}, closed);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(readFile(testDir() + "/out.raw").size(), 64000u);
}

TEST(OutputFault, ClosedStandardError) {
  std::string seq = writeFile("day.seq", SEQ);
  RunResult bad = runShell("exec PELORIN -D " + shellWord(writeFile("bad.seq", "12:00 nosuch\n")) + " 2>&-");
  EXPECT_EQ(bad.status, 1);
  RunResult play = runShell("exec PELORIN -S -r 8000 -L 0:0:2 -o out.raw " + shellWord(seq) + " 2>&-");
  EXPECT_EQ(play.status, 0);
  EXPECT_EQ(readFile(testDir() + "/out.raw").size(), 64000u);
}

// A reader that takes a few bytes and exits: the next write fails, which is
// reported, however far the output had come.
TEST(OutputFault, ReaderLeavesThePipe) {
  std::string seq = shellWord(writeFile("day.seq", SEQ));
  struct Case {
    std::string options;
    const char* taken;
  } cases[] = {
      {"-S -Q -O", "1"},
      {"-S -Q -O -r 8000 -b 8", "100"},
      {"-S -Q -W -E -O", "44"},
      {"-Q -q 1000 -O", "70000"},
      {"-S -Q -W -L 01:00 -O", "20"},
  };
  for (const Case& c : cases) {
    RunResult r = runShell("PELORIN " + c.options + " " + seq + " | head -c " + c.taken + " > /dev/null; exit ${PIPESTATUS[0]}",
                           "/bin/bash");
    EXPECT_EQ(r.status, 1) << c.options;
    EXPECT_EQ(r.err, OUTPUT_ERROR) << c.options;
  }
  // With the displays on, the message still comes last, on a line of its own.
  RunResult shown = runShell("PELORIN -S -O " + seq + " | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}", "/bin/bash");
  EXPECT_EQ(shown.status, 1);
  ASSERT_GE(shown.err.size(), OUTPUT_ERROR.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - OUTPUT_ERROR.size()), OUTPUT_ERROR);
  EXPECT_EQ(shown.err.substr(0, 23), "Outputting 16-bit raw a");
}

TEST(OutputFault, ListingIntoAPipeThatCloses) {
  std::string seq = "a: 200+10/20\nb: 300-4/30\n";
  for (int i = 0; i < 20000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d %s\n", i * 4 / 3600, i * 4 / 60 % 60, i * 4 % 60, i % 2 ? "b" : "a");
    seq += line;
  }
  RunResult r = runShell("PELORIN -D " + shellWord(writeFile("many.seq", seq)) + " | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}",
                         "/bin/bash");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(OutputFault, PathsThatCannotBeOpened) {
  std::string seq = writeFile("day.seq", SEQ);
  std::string file = writeFile("plain.txt", "x");
  std::string locked = testDir() + "/locked";
  mkdir(locked.c_str(), 0555);
  chmod(locked.c_str(), 0555);
  struct Case {
    std::string path;
    int errno_value;
    bool unprivileged;
  } cases[] = {
      {testDir() + "/missing/out.raw", 2, false},
      {file + "/out.raw", 20, false},
      {testDir(), 21, false},
      {"", 2, false},
      {testDir() + "/" + std::string(300, 'n') + ".raw", 36, false},
      {locked + "/out.raw", 13, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    if (c.unprivileged && getuid() == 0) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), {pelorinPath(), "-S", "-W", "-E", "-o", c.path, seq});
    RunResult r = runProgram(args);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.err, "Can't open \"" + c.path + "\", errno " + std::to_string(c.errno_value) + "\n") << c.path;
    EXPECT_EQ(r.out, "") << c.path;
  }
  struct stat info;
  EXPECT_NE(stat((locked + "/out.raw").c_str(), &info), 0);
}

// Too little address space for the timeline: the allocation that fails ends
// the run with its message, never with a crash. The sanitizers reserve far
// more address space than any such limit allows, so a sanitized binary skips.
TEST(MemoryFault, AddressSpaceLimit) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "address-space limits cannot apply to a sanitized binary";
  std::string seq = "a: 200+10/20\n";
  for (int i = 0; i < 200000; ++i) seq += "00:00 a\n";  // 400,000 periods, about 220 MB
  std::string path = shellWord(writeFile("huge.seq", seq));
  for (const char* limit : {"20000", "100000"}) {
    RunResult r = runShell(std::string("ulimit -v ") + limit + "; exec PELORIN -D " + path);
    EXPECT_EQ(r.status, 1) << limit;
    EXPECT_EQ(r.err, "Out of memory\n") << limit;
    EXPECT_EQ(r.out, "") << limit;
  }
  // A few hundred bytes of blocks that each use the next one twice expand to
  // 2^30 time lines: with the address space bounded they end the same way.
  std::string doubling = "a: 200+10/20\n";
  for (int i = 0; i < 30; ++i) {
    std::string next = i + 1 < 30 ? "b" + std::to_string(i + 1) : "a";
    doubling += "b" + std::to_string(i) + ": {\n+00:00 " + next + "\n+00:00 " + next + "\n}\n";
  }
  RunResult blown = runShell("ulimit -v 100000; exec PELORIN -D " + shellWord(writeFile("doubling.seq", doubling + "00:00 b0\n")));
  EXPECT_EQ(blown.status, 1);
  EXPECT_EQ(blown.err, "Out of memory\n");
  // The same file with room enough: one period, listed.
  RunResult r = runShell("exec PELORIN -D " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "* 00:00:00 200.00+10.00/20.00\n  00:00:00  ::               \n\n");
}

// A WAV file written to its end says exactly how long it is, and sox agrees.
TEST(WavIntegrity, HeaderSizesMatchTheFile) {
  std::string seq = writeFile("day.seq", SEQ);
  struct Case {
    std::vector<std::string> options;
    long long frames;
    const char* rate;
    const char* bits;
  } cases[] = {
      {{"-S", "-E", "-r", "8000"}, 24000, "8000", "16"},
      {{"-S", "-E", "-b", "8", "-r", "11025"}, 33075, "11025", "8"},
      {{"-L", "0:0:2", "-r", "10"}, 20, "10", "16"},
      {{"-q", "7", "-E", "-r", "44100"}, 18900, "44100", "16"},
      {{"-q", "1000", "-E", "-r", "8000"}, 24, "8000", "16"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-Q", "-W", "-o", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(seq);
    RunOptions frozen;
    frozen.frozen_at = "2026-12-22 23:59:59";
    RunResult r = runPelorin(args, frozen);
    ASSERT_EQ(r.status, 0) << c.rate << r.err;
    std::string path = testDir() + "/out.wav";
    std::string wav = readFile(path);
    long long bytes_per_frame = std::string(c.bits) == "8" ? 2 : 4;
    EXPECT_EQ(static_cast<long long>(wav.size()), 44 + c.frames * bytes_per_frame) << c.rate;
    EXPECT_EQ(le32(wav, 4), wav.size() - 8) << c.rate;
    EXPECT_EQ(le32(wav, 40), wav.size() - 44) << c.rate;
    EXPECT_EQ(soxInfo("-s", path), std::to_string(c.frames)) << c.rate;
    EXPECT_EQ(soxInfo("-r", path), c.rate);
    EXPECT_EQ(soxInfo("-c", path), "2");
    EXPECT_EQ(soxInfo("-b", path), c.bits);
  }
}

}  // namespace
}  // namespace pelorin::e2e
