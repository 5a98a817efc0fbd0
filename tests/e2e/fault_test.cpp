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
const std::vector<std::string> TONE = {"-i", "200+10/50"};

std::string shellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + shellWord(w);
  return line;
}

// Where standard output goes: as the test harness leaves it (a pipe), into
// /dev/full, or closed.
enum Stdout { PIPE, FULL, CLOSED };

// Destinations that take no bytes: the run ends with "Output error", except
// for the listing, whose write errors are ignored like every display's.
TEST(OutputFault, DestinationsThatRefuseBytes) {
  std::string seq = writeFile("day.seq", SEQ);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Stdout out;
    int status;
    std::string err;
    long long file_bytes = -1;  // with a value, the size of out.raw afterwards
  } cases[] = {
      {"raw into /dev/full", {"-S", "-Q", "-o", "/dev/full", seq}, PIPE, 1, OUTPUT_ERROR},
      {"WAV into /dev/full", {"-S", "-Q", "-W", "-E", "-o", "/dev/full", seq}, PIPE, 1, OUTPUT_ERROR},
      {"8-bit into /dev/full", {"-S", "-Q", "-b", "8", "-L", "0:0:1", "-o", "/dev/full", seq}, PIPE, 1, OUTPUT_ERROR},
      {"-i raw into /dev/full", join({"-Q", "-S", "-L", "00:00:01", "-o", "/dev/full"}, TONE), PIPE, 1, OUTPUT_ERROR},
      {"-i WAV into /dev/full", join({"-Q", "-S", "-L", "00:00:01", "-o", "/dev/full", "-W"}, TONE), PIPE, 1,
       OUTPUT_ERROR},
      {"-O onto /dev/full", {"-S", "-Q", "-O", seq}, FULL, 1, OUTPUT_ERROR},
      {"the listing onto /dev/full", {"-D", seq}, FULL, 0, ""},
      {"-O onto a closed standard output", {"-S", "-Q", "-O", seq}, CLOSED, 1, OUTPUT_ERROR},
      {"-i -O onto a closed standard output", join({"-Q", "-S", "-O"}, TONE), CLOSED, 1, OUTPUT_ERROR},
      {"WAV -O onto a closed standard output", {"-S", "-Q", "-W", "-E", "-O", seq}, CLOSED, 1, OUTPUT_ERROR},
      {"the listing onto a closed standard output", {"-D", seq}, CLOSED, 0, ""},
      // /dev/null stands in for the closed descriptor, so the output file gets
      // one of its own, and every byte.
      {"a file while standard output is closed",
       {"-S", "-Q", "-r", "8000", "-L", "0:0:2", "-o", "out.raw", seq},
       CLOSED,
       0,
       "",
       64000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r;
    if (c.out == FULL) {
      r = runShell("exec PELORIN " + shellWords(c.args) + " > /dev/full");
    } else {
      RunOptions options;
      options.close_stdout = c.out == CLOSED;
      r = runPelorin(c.args, options);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.file_bytes >= 0) {
      EXPECT_EQ(static_cast<long long>(readFile(testDir() + "/out.raw").size()), c.file_bytes);
    }
  }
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
// reported, however far the output had come. The listing ignores it.
TEST(OutputFault, ReaderLeavesThePipe) {
  std::string seq = writeFile("day.seq", SEQ);
  std::string many = "a: 200+10/20\nb: 300-4/30\n";
  for (int i = 0; i < 20000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d %s\n", i * 4 / 3600, i * 4 / 60 % 60, i * 4 % 60,
                  i % 2 ? "b" : "a");
    many += line;
  }
  struct Case {
    std::vector<std::string> args;
    std::size_t taken;
    int status;
    std::string err;
  } cases[] = {
      {{"-S", "-Q", "-O", seq}, 1, 1, OUTPUT_ERROR},
      {join({"-Q", "-S", "-O"}, TONE), 100, 1, OUTPUT_ERROR},
      {{"-S", "-Q", "-O", "-r", "8000", "-b", "8", seq}, 100, 1, OUTPUT_ERROR},
      {{"-S", "-Q", "-W", "-E", "-O", seq}, 44, 1, OUTPUT_ERROR},
      {{"-Q", "-q", "1000", "-O", seq}, 70000, 1, OUTPUT_ERROR},
      {{"-S", "-Q", "-W", "-L", "01:00", "-O", seq}, 20, 1, OUTPUT_ERROR},
      {{"-D", writeFile("many.seq", many)}, 10, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shellWords(c.args));
    RunResult r = runIntoShortReader(c.args, c.taken);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.size(), c.taken);
  }
  // With the displays on, the message still comes last, on a line of its own.
  RunResult shown = runIntoShortReader({"-S", "-O", seq}, 10);
  EXPECT_EQ(shown.status, 1);
  ASSERT_GE(shown.err.size(), OUTPUT_ERROR.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - OUTPUT_ERROR.size()), OUTPUT_ERROR);
  EXPECT_EQ(shown.err.substr(0, 23), "Outputting 16-bit raw a");
}

TEST(OutputFault, PathsThatCannotBeOpened) {
  std::string seq = writeFile("day.seq", SEQ);
  std::string file = writeFile("plain.txt", "x");
  std::string locked = testDir() + "/locked";
  mkdir(locked.c_str(), 0555);
  chmod(locked.c_str(), 0555);
  const std::vector<std::string> WAV = {"-S", "-W", "-E"};
  const std::vector<std::string> RAW = {"-S", "-L", "00:00:01"};
  struct Case {
    std::string path;
    int errno_value;
    bool unprivileged;
    std::vector<std::string> before, after;  // the options around -o path
  } cases[] = {
      {testDir() + "/missing/out.raw", 2, false, WAV, {seq}},
      {testDir() + "/missing/out.raw", 2, false, RAW, TONE},
      {file + "/out.raw", 20, false, WAV, {seq}},
      {testDir(), 21, false, WAV, {seq}},
      {testDir(), 21, false, RAW, TONE},
      {"", 2, false, WAV, {seq}},
      {testDir() + "/" + std::string(300, 'n') + ".raw", 36, false, WAV, {seq}},
      {locked + "/out.raw", 13, true, WAV, {seq}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + shellWords(c.before));
    std::vector<std::string> args = join(join(c.before, {"-o", c.path}), c.after);
    RunResult r = c.unprivileged ? runUnprivileged(args) : runPelorin(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open \"" + c.path + "\", errno " + std::to_string(c.errno_value) + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(exists(locked + "/out.raw"));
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
  RunResult blown =
      runShell("ulimit -v 100000; exec PELORIN -D " + shellWord(writeFile("doubling.seq", doubling + "00:00 b0\n")));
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
      {{"-q", "7", "-E", "-r", "44100"}, 19057, "44100", "16"},
      // At speed 2 a block of 64 ms covers 128: the 3 s span in 1.5 s of audio.
      {{"-q", "2", "-E", "-r", "8000"}, 12000, "8000", "16"},
      // A block of 92.88 ms covers 184.88: 16 blocks reach 2958 ms, and the
      // 42 ms left take 42/184 of the 17th, 934 of its 4096 frames.
      {{"-q", "2", "-E", "-r", "44100"}, 16 * 4096 + 934, "44100", "16"},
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
