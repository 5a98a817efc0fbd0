// Output into regular files goes out in large gathered writes; into pipes,
// block by block. Either way the bytes, the messages and the exit status are
// the same: the file holds exactly what the pipe carries, with a last batch
// of any size, and a write that fails mid-render stops the run as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string SEQ = "a: 200+10/20 bell+440/30\nb: 300-4/30 pink/10\n00:00 a\n00:00:02 b\n00:00:05 a\n";

struct Render {
  const char* name;
  std::vector<std::string> args;  // before the sequence
};

// Lengths from under one gathered batch to several, ending mid-batch and mid-block.
const Render RENDERS[] = {
    {"raw, under one batch", {"-S", "-L", "00:00:01"}},
    {"raw, batches and a part", {"-S", "-L", "00:00:07"}},
    {"WAV", {"-S", "-E", "-W"}},
    {"8-bit WAV at 8000 Hz", {"-S", "-L", "00:00:09", "-r", "8000", "-b", "8", "-W"}},
    {"sixty times as fast", {"-q", "60", "-L", "00:00:05", "-W"}},
};

TEST(OutputPath, AFileHoldsExactlyWhatAPipeCarries) {
  std::string seq = writeFile("gather.seq", SEQ);
  for (const Render& r : RENDERS) {
    SCOPED_TRACE(r.name);
    RunResult piped = runPelorin(join(join(r.args, {"-O"}), {seq}));
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_GT(piped.out.size(), 1000u);
    std::string file = testDir() + "/gathered.out";
    RunResult written = runPelorin(join(join(r.args, {"-o", file}), {seq}));
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, piped.err);
    EXPECT_TRUE(readFile(file) == piped.out)
        << "file of " << readFile(file).size() << " bytes, pipe " << piped.out.size();
    RunResult redirected = runShell("exec PELORIN " +
                                    [&] {
                                      std::string words;
                                      for (const std::string& a : r.args) words += shellWord(a) + " ";
                                      return words;
                                    }() +
                                    "-O " + shellWord(seq) + " > " + shellWord(file));
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.err, piped.err);
    EXPECT_TRUE(readFile(file) == piped.out) << "-O into a file";
  }
}

// A file is emptied only when there is something in it; what was there before
// never shows through, and -O appending to a file keeps what it held.
TEST(OutputPath, ExistingFilesAreReplacedOrAppendedTo) {
  std::string seq = writeFile("gather.seq", SEQ);
  RunResult piped = runPelorin({"-S", "-Q", "-L", "00:00:03", "-O", seq});
  ASSERT_EQ(piped.status, 0);
  std::string old(3 * 1024 * 1024 + 7, 'j');
  for (const char* kind : {"raw", "WAV"}) {
    SCOPED_TRACE(kind);
    std::string file = writeFile("old.out", old);
    bool wav = std::string(kind) == "WAV";
    RunResult r = runPelorin(join({"-S", "-Q", "-L", "00:00:03", "-o", file},
                                  wav ? std::vector<std::string>{"-W", seq} : std::vector<std::string>{seq}));
    EXPECT_EQ(r.status, 0);
    std::string got = readFile(file);
    EXPECT_EQ(got.size(), piped.out.size() + (wav ? 44 : 0));
    EXPECT_TRUE(got.substr(wav ? 44 : 0) == piped.out);
  }
  std::string file = writeFile("old.out", "12345");
  RunResult appended = runShell("exec PELORIN -S -Q -L 00:00:03 -O " + shellWord(seq) + " >> " + shellWord(file));
  EXPECT_EQ(appended.status, 0);
  EXPECT_TRUE(readFile(file) == "12345" + piped.out);
}

// A file-size limit stops the render partway through a batch: the file holds
// every byte up to the limit, and the run ends with "Output error", status 1,
// the same as when each block is written by itself.
TEST(OutputPath, AWriteThatFailsMidRenderStopsTheRun) {
  std::string seq = writeFile("gather.seq", SEQ);
  RunResult full = runPelorin({"-S", "-Q", "-L", "00:00:07", "-O", seq});
  ASSERT_EQ(full.status, 0);
  std::string file = testDir() + "/limited.raw";
  // The shell's ulimit -f counts blocks of 512 bytes: 600 KiB is past two
  // batches, inside the third.
  RunResult r = runShell("ulimit -f 1200; exec PELORIN -S -Q -L 00:00:07 -o " + shellWord(file) + " " + shellWord(seq));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Output error\n");
  EXPECT_TRUE(readFile(file) == full.out.substr(0, 600 * 1024));
}

}  // namespace
}  // namespace pelorin::e2e
