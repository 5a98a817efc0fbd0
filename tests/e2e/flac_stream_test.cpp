// FLAC output as its own stream: frames encoded on the workers of a parallel
// render and joined in order, or encoded by the thread that writes. Read back
// by Debian's flac and metaflac: the decoded samples, the checker, the
// STREAMINFO's length and MD5, and each frame's number and size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

#if PELORIN_ENCODES

// Each frame in order, where flac's analysis finds it: the number its header
// codes, its length and its samples.
struct Frame {
  long long number = -1;
  long long bytes = 0;
  long long blocksize = 0;
};

struct FlacReport {
  std::string checked;   // flac -t's complaint, empty when it passes
  std::string warned;    // what it says of a stream that passes
  std::string samples;   // decoded, as pelorin writes raw: signed 16-bit or unsigned 8-bit, little-endian
  long long total = -1;  // the STREAMINFO's
  std::string md5;
  long long min_frame = -1, max_frame = -1, min_block = -1, max_block = -1;
  std::vector<Frame> frames;
};

long long numberAfter(const std::string& line, const std::string& key) {
  std::size_t at = line.find("\t" + key + "=");
  if (line.rfind(key + "=", 0) == 0)
    at = 0;
  else if (at != std::string::npos)
    ++at;
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size() + 1));
}

// The frame number a fixed-block-size frame header codes after its first four
// bytes, in UTF-8's way: a first byte of as many leading ones as bytes, then
// six bits a byte.
long long codedFrameNumber(const std::string& file, std::size_t at) {
  if (at + 4 >= file.size()) return -1;
  auto first = static_cast<unsigned char>(file[at + 4]);
  int len = 0;
  while (len < 7 && (first & (0x80 >> len))) ++len;
  if (len == 1 || len > 6) return -1;
  long long n = len == 0 ? first : first & (0x7f >> len);
  for (int i = 1; i < len; ++i) n = n << 6 | (static_cast<unsigned char>(file[at + 4 + i]) & 0x3f);
  return n;
}

FlacReport readFlac(const std::string& name, int bits) {
  FlacReport r;
  RunResult test = runProgram({"flac", "-t", "-s", name});
  if (test.status != 0) r.checked = "flac -t: " + test.err;
  r.warned = test.err;
  RunResult decoded = runProgram({"flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little",
                                  bits == 8 ? "--sign=unsigned" : "--sign=signed", name});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  r.samples = decoded.out;
  RunResult info = runProgram({"metaflac", "--show-total-samples", "--show-md5sum", "--show-min-framesize",
                               "--show-max-framesize", "--show-min-blocksize", "--show-max-blocksize", name});
  std::istringstream lines(info.out);
  lines >> r.total >> r.md5 >> r.min_frame >> r.max_frame >> r.min_block >> r.max_block;
  RunResult analysed = runProgram({"flac", "-a", "-s", "-f", "-o", name + ".ana", name});
  EXPECT_EQ(analysed.status, 0) << analysed.err;
  std::istringstream analysis(readFile(testDir() + "/" + name + ".ana"));
  std::string file = readFile(testDir() + "/" + name);
  for (std::string line; std::getline(analysis, line);)
    if (line.rfind("frame=", 0) == 0)
      r.frames.push_back({codedFrameNumber(file, static_cast<std::size_t>(numberAfter(line, "offset"))),
                          numberAfter(line, "bits") / 8, numberAfter(line, "blocksize")});
  std::remove((testDir() + "/" + name + ".ana").c_str());
  return r;
}

// The MD5 that FLAC states: of the samples signed, little-endian, by md5sum.
std::string samplesMd5(std::string raw, int bits) {
  if (bits == 8)
    for (char& c : raw) c = static_cast<char>(c ^ 0x80);
  writeFile("signed.raw", raw);
  RunResult sum = runProgram({"md5sum", testDir() + "/signed.raw"});
  return sum.out.substr(0, 32);
}

// The frames run 0, 1, 2, ... all of 4096 samples but the last, and the
// STREAMINFO's frame and block sizes are theirs.
void expectTrueFrames(const FlacReport& r, long long frames) {
  ASSERT_FALSE(r.frames.empty());
  long long smallest = r.frames[0].bytes, largest = 0, samples = 0;
  for (std::size_t i = 0; i < r.frames.size(); ++i) {
    const Frame& f = r.frames[i];
    EXPECT_EQ(f.number, static_cast<long long>(i));
    if (i + 1 < r.frames.size()) {
      EXPECT_EQ(f.blocksize, 4096) << "frame " << i;
    }
    smallest = std::min(smallest, f.bytes);
    largest = std::max(largest, f.bytes);
    samples += f.blocksize;
  }
  EXPECT_EQ(samples, frames);
  EXPECT_EQ(r.min_frame, smallest);
  EXPECT_EQ(r.max_frame, largest);
  EXPECT_EQ(r.min_block, 4096);
  EXPECT_EQ(r.max_block, 4096);
}

RunOptions threads(int n) {
  RunOptions o;
  if (n > 0) o.env = {"PELORIN_THREADS=" + std::to_string(n)};
  return o;
}

// 16- and 8-bit at 44100, 8000 and 48000 Hz, 40 s of eight voices (several
// tasks of the workers, and a last frame cut short), serially and on 2, 3, 8
// and 15 workers: the same bytes each time, which decode to the raw output's
// samples, pass flac -t and state their true length, MD5 and sizes.
TEST(FlacStream, EveryWorkerCountWritesTheSameTrueStream) {
  struct Case {
    int bits;
    int rate;
  } cases[] = {{16, 44100}, {8, 44100}, {16, 8000}, {8, 8000}, {16, 48000}};
  std::string seq = fixture("parallel-eight.seq");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit at " << c.rate << " Hz");
    std::vector<std::string> run = {"-Q", "-S", "-L", "00:00:40", "-r", std::to_string(c.rate)};
    if (c.bits == 8) run = join(run, {"-b", "8"});
    RunResult raw = runPelorin(join(run, {"-O", seq}));
    ASSERT_EQ(raw.status, 0) << raw.err;
    long long frames = 40LL * c.rate;
    ASSERT_EQ(static_cast<long long>(raw.out.size()), frames * (c.bits / 4));
    std::string serial;
    for (int workers : {1, 2, 3, 8, 15}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      RunResult flac = runPelorin(join(run, {"-o", "out.flac", seq}), threads(workers));
      ASSERT_EQ(flac.status, 0) << flac.err;
      std::string bytes = readFile(testDir() + "/out.flac");
      if (workers == 1) {
        serial = bytes;
        FlacReport r = readFlac("out.flac", c.bits);
        EXPECT_EQ(r.checked, "");
        EXPECT_EQ(r.warned, "");
        EXPECT_TRUE(r.samples == raw.out) << "the decoded samples differ from the raw output's";
        EXPECT_EQ(r.total, frames);
        EXPECT_EQ(r.md5, samplesMd5(raw.out, c.bits));
        expectTrueFrames(r, frames);
      } else {
        EXPECT_TRUE(bytes == serial) << "the file differs from the serial one";
      }
    }
  }
}

// Every rate Pelorin takes is written, from 10 Hz to 1 MHz: where a frame
// header cannot state the rate (100001 Hz, 1 MHz), the STREAMINFO states it.
// A stream of fewer samples than a frame states that length as its block size.
TEST(FlacStream, EveryRateIsWritten) {
  for (const char* rate : {"10", "100001", "1000000"}) {
    SCOPED_TRACE(rate);
    std::vector<std::string> run = {"-Q", "-S", "-L", "00:00:02", "-r", rate};
    RunResult raw = runPelorin(join(run, {"-O", "-i", "200+10/20", "pink/10"}));
    ASSERT_EQ(raw.status, 0) << raw.err;
    RunResult flac = runPelorin(join(run, {"-o", "out.flac", "-i", "200+10/20", "pink/10"}));
    ASSERT_EQ(flac.status, 0) << flac.err;
    FlacReport r = readFlac("out.flac", 16);
    EXPECT_EQ(r.checked, "");
    EXPECT_EQ(r.warned, "");
    EXPECT_TRUE(r.samples == raw.out) << "the decoded samples differ from the raw output's";
    EXPECT_EQ(r.total, 2LL * std::stoll(rate));
    EXPECT_EQ(r.md5, samplesMd5(raw.out, 16));
    if (r.total > 4096) {
      expectTrueFrames(r, r.total);
    } else {
      EXPECT_EQ(r.min_block, r.total);
      EXPECT_EQ(r.max_block, r.total);
    }
  }
}

// Into a FIFO, and through a link to standard output into a pipe, the stream
// cannot be gone back over: its STREAMINFO, written first, states the length
// the run is to have, with the MD5 and frame sizes unknown (zeros), and the
// frames follow it and nothing else. Serially and on the workers.
TEST(FlacStream, OntoAnOutputThatCannotSeek) {
  std::string seq = fixture("parallel-eight.seq");
  RunResult raw = runPelorin({"-Q", "-S", "-L", "00:00:40", "-O", seq});
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(mkfifo((testDir() + "/fifo.flac").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/stdout", (testDir() + "/out.flac").c_str()), 0);
  const char* lines[] = {
      "cat fifo.flac > got.flac & PELORIN -Q -S -L 00:00:40 -o fifo.flac SEQ; s=$?; wait; exit $s",
      "PELORIN -Q -S -L 00:00:40 -o out.flac SEQ | cat > got.flac",
  };
  for (const char* line : lines) {
    for (int workers : {1, 0}) {
      SCOPED_TRACE(testing::Message() << line << ", " << (workers ? "serial" : "the default workers"));
      std::string command = line;
      command.replace(command.find("SEQ"), 3, shellWord(seq));
      RunResult r = runShell(command, threads(workers));
      ASSERT_EQ(r.status, 0) << r.err;
      FlacReport got = readFlac("got.flac", 16);
      EXPECT_EQ(got.checked, "");
      EXPECT_EQ(got.warned, "got.flac: WARNING, cannot check MD5 signature since it was unset in the STREAMINFO\n");
      EXPECT_TRUE(got.samples == raw.out) << "the decoded samples differ from the raw output's";
      EXPECT_EQ(got.total, 40LL * 44100);
      EXPECT_EQ(got.md5, std::string(32, '0'));
      EXPECT_EQ(got.min_frame, 0);
      EXPECT_EQ(got.max_frame, 0);
      EXPECT_EQ(static_cast<long long>(got.frames.size()), (40LL * 44100 + 4095) / 4096);
    }
  }
}

// A stop signal in the middle of an export, serially and on the workers:
// the file ends where the audio stopped, passes flac -t, and its STREAMINFO
// states the true length, MD5 and sizes of what it holds, which is the start
// of the raw output of the same command.
TEST(FlacStream, AStopMidExportLeavesATrueStream) {
  std::string seq = fixture("parallel-eight.seq");
  std::string path = testDir() + "/stop.flac";
  for (int workers : {1, 0}) {
    SCOPED_TRACE(workers ? "serial" : "the default workers");
    std::remove(path.c_str());
    pid_t pid = startPelorin({"-Q", "-S", "-L", "02:00:00", "-o", "stop.flac", seq}, 1, 2, threads(workers));
    struct stat st {};
    for (int wait = 0; wait < 20000 && !(stat(path.c_str(), &st) == 0 && st.st_size > 3000000); ++wait) usleep(1000);
    ASSERT_GT(st.st_size, 3000000) << "the file did not grow";
    kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 128 + SIGTERM);
    FlacReport r = readFlac("stop.flac", 16);
    EXPECT_EQ(r.checked, "");
    EXPECT_EQ(r.warned, "");
    long long frames = static_cast<long long>(r.samples.size() / 4);
    EXPECT_GT(frames, 10 * 44100);
    EXPECT_EQ(r.total, frames);
    EXPECT_EQ(r.md5, samplesMd5(r.samples, 16));
    expectTrueFrames(r, frames);
    RunResult start = runIntoShortReader({"-Q", "-S", "-L", "02:00:00", "-O", seq}, r.samples.size());
    EXPECT_TRUE(start.out == r.samples) << "the file is not the start of the raw output";
  }
}

#endif

}  // namespace
}  // namespace pelorin::e2e
