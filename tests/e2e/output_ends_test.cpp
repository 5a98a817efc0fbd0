// Every way a run can end, on every kind of output: a bed that stops working
// in the middle, a write that fails (a file-size limit, a full file system),
// a stop signal. What remains on disk decodes to its end in flac -t, ffmpeg
// and libsndfile, is as long as its header says, and holds every frame that
// the run made; the status and the message are those of the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"

#if PELORIN_ENCODES
#include <sndfile.h>

#include "tests/support/test_sounds.h"
#endif

namespace pelorin::e2e {
namespace {

#if PELORIN_ENCODES

using namespace test_sounds;

// An output of each kind, by the options that choose it.
struct Output {
  const char* what;
  std::vector<std::string> args;  // the options that name it
  const char* file;               // what is left in the test's folder, "" when nothing names a file
  bool encoded;
};

const Output OUTPUTS[] = {
    {"raw file", {"-o", "out"}, "out", false},          {"pipe", {"-O"}, "", false},
    {"WAV", {"-W", "-o", "out.wav"}, "out.wav", false}, {"FLAC", {"-o", "out.flac"}, "out.flac", true},
    {"Ogg Vorbis", {"-o", "out.ogg"}, "out.ogg", true}, {"Ogg Opus", {"-o", "out.opus"}, "out.opus", true},
    {"MP3", {"-o", "out.mp3"}, "out.mp3", true},
};

std::string inTest(const std::string& name) { return testDir() + "/" + name; }

// A file as the three readers see it: the frames its header states, the
// frames libsndfile reads to the end without an error, ffmpeg's frames with
// nothing said on standard error, and flac -t's verdict on a FLAC.
struct Reading {
  int rate = 0;
  long long stated = -1;
  long long read = -1;
  int error = -1;
  long long ffmpeg = -1;
  std::string ffmpeg_said;
  std::string flac_said;
};

Reading readAll(const std::string& name) {
  Reading r;
  std::string path = inTest(name);
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
    r.rate = info.samplerate;
    r.stated = info.frames;
    std::vector<short> chunk(8192);
    r.read = 0;
    for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;) r.read += n;
    r.error = sf_error(file);
    sf_close(file);
  }
  RunResult played = runProgram({"ffmpeg", "-v", "error", "-i", name, "-f", "s16le", "-"});
  r.ffmpeg = played.status == 0 ? static_cast<long long>(played.out.size() / 4) : -1;
  r.ffmpeg_said = played.err;
  if (name.size() > 5 && name.substr(name.size() - 5) == ".flac") {
    RunResult checked = runProgram({"flac", "-t", "-s", name});
    r.flac_said = checked.status == 0 ? "" : "flac -t: " + checked.err;
  }
  return r;
}

// The frames that a file of this output holds, as every reader has it, at
// the run's 44100 Hz (Opus holds them at 48000); fails the test where one
// reader differs or complains. Raw data is its bytes.
long long framesIn(const Output& output, const std::string& piped) {
  if (std::string(output.file).empty()) return static_cast<long long>(piped.size() / 4);
  if (std::string(output.what) == "raw file") return static_cast<long long>(readFile(inTest(output.file)).size() / 4);
  Reading r = readAll(output.file);
  std::string name = output.file;
  // The header itself, which libsndfile reads through where it can: a WAV's
  // data size, a FLAC's total in its STREAMINFO.
  if (name.size() > 4 && name.substr(name.size() - 4) == ".wav") {
    std::string bytes = readFile(inTest(name));
    EXPECT_EQ(bytes.size() > 44 ? le32(bytes, 40) : 0, bytes.size() - 44) << "the WAV header states another size";
  }
  if (name.size() > 5 && name.substr(name.size() - 5) == ".flac") {
    RunResult total = runProgram({"metaflac", "--show-total-samples", name});
    EXPECT_EQ(total.out, std::to_string(r.ffmpeg) + "\n") << "the STREAMINFO states another length";
  }
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.read, r.stated) << "libsndfile reads another length than the header states";
  EXPECT_EQ(r.ffmpeg, r.stated) << "ffmpeg decodes another length than the header states";
  EXPECT_EQ(r.ffmpeg_said, "");
  EXPECT_EQ(r.flac_said, "");
  return r.rate == 48000 ? (r.stated * 44100 + 24000) / 48000 : r.stated;
}

// Runs pelorin with the output's options; a pipe's bytes come back in out.
RunResult runWith(const Output& output, std::vector<std::string> args, const RunOptions& options = {}) {
  args.insert(args.begin(), output.args.begin(), output.args.end());
  return runPelorin(args, options);
}

// A FLAC bed cut in the middle of a frame stops working at the same block of
// every run: each output then holds the frames made before it, the frames of
// the raw run, every reader decodes them to their end, and the message and
// status are the bed's.
TEST(OutputEnds, ABedThatFailsMidRunFinishesEveryOutput) {
  // Long enough to stream from its file rather than be held in memory.
  writeSound(inTest("whole.flac"), rainNoise(390, 44100, 0.05, 21));
  std::string whole = readFile(inTest("whole.flac"));
  writeFile("cut.flac", whole.substr(0, whole.size() / 2));
  const std::vector<std::string> run = {"-S", "-L", "00:05:00", "-i", "200+10/20", "file:cut.flac/50"};
  const std::string message = "Sound file \"cut.flac\" stopped working: Error : flac decoder lost sync.\n";
  long long made = -1;
  for (const Output& output : OUTPUTS) {
    for (const char* threads : {"PELORIN_THREADS=1", "PELORIN_THREADS=3"}) {
      SCOPED_TRACE(testing::Message() << output.what << ", " << threads);
      if (*output.file) std::remove(inTest(output.file).c_str());
      RunOptions options;
      options.env = {threads};
      RunResult r = runWith(output, run, options);
      EXPECT_EQ(r.status, 1);
      ASSERT_GE(r.err.size(), message.size());
      EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
      long long frames = framesIn(output, r.out);
      if (made < 0) made = frames;
      EXPECT_EQ(frames, made) << "the frames before the failure, as the raw run holds them";
    }
  }
  EXPECT_NEAR(static_cast<double>(made) / 44100, 195, 10) << "about half the bed played";
}

// A file-size limit: raw data is as far as it went, a WAV's header is made
// true for the whole frames in it, an encoded file is removed (it is no use
// unfinished); the status and message are the output error's.
TEST(OutputEnds, AFileSizeLimitEndsEveryFile) {
  for (const Output& output : OUTPUTS) {
    if (!*output.file) continue;  // a pipe has no size limit
    SCOPED_TRACE(output.what);
    std::remove(inTest(output.file).c_str());
    RunOptions limited;
    limited.file_size_limit = 300000;
    RunResult r = runWith(output, {"-Q", "-S", "-L", "00:01:00", "-i", "200+10/20", "pink/30"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output error\n");
    if (output.encoded) {
      EXPECT_FALSE(exists(inTest(output.file)));
    } else if (std::string(output.what) == "WAV") {
      std::string bytes = readFile(inTest(output.file));
      EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
      EXPECT_EQ((bytes.size() - 44) % 4, 0u);
      EXPECT_EQ(framesIn(output, ""), static_cast<long long>((bytes.size() - 44) / 4));
    } else {
      EXPECT_EQ(readFile(inTest(output.file)).size(), 300000u);
    }
  }
}

// A full file system (a tmpfs of 1 MiB, mounted in a mount namespace of the
// test's own): the same ends as a size limit.
TEST(OutputEnds, AFullFileSystemEndsEveryFile) {
  if (getuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const Output& output : OUTPUTS) {
    if (!*output.file) continue;
    SCOPED_TRACE(output.what);
    std::string options;
    for (const std::string& a : output.args) options += " " + (a == output.file ? "full/" + a : a);
    std::string line =
        "rm -rf full; mkdir full && unshare --mount sh -c 'mount -t tmpfs -o size=1m tmpfs full || exit 77; "
        "PELORIN -Q -S -L 00:20:00" +
        options + " -i 200+10/20 pink/30; echo status $?; cp -r full kept'";
    RunResult r = runShell(line);
    if (r.status == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
    EXPECT_EQ(r.err, "Output error\n");
    EXPECT_EQ(r.out, "status 1\n");
    std::string kept = std::string("kept/") + output.file;
    if (output.encoded) {
      EXPECT_FALSE(exists(inTest(kept)));
    } else if (std::string(output.what) == "WAV") {
      std::string bytes = readFile(inTest(kept));
      ASSERT_GT(bytes.size(), 44u);
      EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
      EXPECT_EQ(framesIn(Output{"WAV", {}, "kept/out.wav", false}, ""), static_cast<long long>(bytes.size() - 44) / 4);
    } else {
      EXPECT_GT(readFile(inTest(kept)).size(), 500000u);
    }
    runShell("rm -rf kept");
  }
}

// Milliseconds since start.
long long msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Waits until path holds more than bytes; false after 20 s.
bool grows(const std::string& path, long long bytes) {
  struct stat st {};
  for (int wait = 0; wait < 20000; ++wait) {
    if (stat(path.c_str(), &st) == 0 && st.st_size > bytes) return true;
    usleep(1000);
  }
  return false;
}

// The generated time that the last status line in said shows, in seconds
// from the start of -i (00:00:00); -1 when it shows none.
long long lastStatusSeconds(const std::string& said) {
  long long seconds = -1;
  for (std::size_t at = 0; (at = said.find(':', at + 1)) != std::string::npos;) {
    int h = 0, m = 0, sec = 0;
    if (at >= 4 && said.compare(at - 4, 2, "  ") == 0 &&
        std::sscanf(said.c_str() + at - 2, "%2d:%2d:%2d ", &h, &m, &sec) == 3 && said[at + 6] == ' ')
      seconds = h * 3600LL + m * 60 + sec;
  }
  return seconds;
}

// A stop signal in the middle of a render ends it by the signal within
// 0.6 s, with each file finished: as long as its header says, every reader
// decoding it to its end, and holding at least every frame up to the time
// that the last status line showed (the frames gathered or held by the
// encoder put out). A pipe's reader has whole frames only.
TEST(OutputEnds, AStopSignalFinishesEveryOutput) {
  std::mt19937 random(5);
  for (const Output& output : OUTPUTS) {
    for (int sig : {SIGTERM, SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << output.what << ", " << strsignal(sig));
      if (*output.file) std::remove(inTest(output.file).c_str());
      std::string piped = inTest("piped");
      int out = open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(inTest("said").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::vector<std::string> args = output.args;
      for (const char* a : {"-L", "02:00:00", "-S", "-i", "200+10/20", "pink/30"}) args.push_back(a);
      RunOptions options;
      options.env = {"PELORIN_THREADS=1"};
      pid_t pid = startPelorin(args, out, err, options);
      close(out);
      close(err);
      ASSERT_TRUE(grows(*output.file ? inTest(output.file) : piped, 400000));
      usleep(std::uniform_int_distribution<unsigned>(0, 50000)(random));
      auto sent = std::chrono::steady_clock::now();
      kill(pid, sig);
      int ended_by = 0;
      EXPECT_EQ(waitFor(pid, {}, &ended_by), 128 + sig);
      EXPECT_EQ(ended_by, sig);
      EXPECT_LE(msSince(sent), 600);
      std::string said = readFile(inTest("said"));
      long long shown = lastStatusSeconds(said);
      ASSERT_GT(shown, 0) << said.substr(0, 300);
      long long frames = framesIn(output, readFile(piped));
      EXPECT_GE(frames, shown * 44100) << "the last status line showed " << shown << " s";
      if (!*output.file) {
        EXPECT_EQ(readFile(piped).size() % 4, 0u);
      }
    }
  }
}

// A stop signal during the normal end, sent by a preloaded probe from inside
// the write that brings the file to its whole length (the gathered bytes'
// last write; the encoder's closing writes, before a FLAC's STREAMINFO is put
// back): the file is finished, byte for byte the run without the stop, and
// the run still ends by the signal, as every stop does.
TEST(OutputEnds, AStopDuringTheNormalEndEndsByTheSignal) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "the probe comes ahead of a sanitizer's runtime";
  for (const Output& output : OUTPUTS) {
    if (!*output.file) continue;
    SCOPED_TRACE(output.what);
    const std::vector<std::string> args = {"-L", "0:00:30", "-S", "-i", "200+10/20", "pink/30"};
    RunResult whole = runWith(output, args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string finished = readFile(inTest(output.file));
    ASSERT_GT(finished.size(), 1000u);
    std::remove(inTest(output.file).c_str());
    RunOptions probed;
    probed.env = {std::string("LD_PRELOAD=") + PELORIN_STOP_PROBE_LIB,
                  "PELORIN_STOP_AT_SIZE=" + std::to_string(finished.size())};
    RunResult stopped = runWith(output, args, probed);
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    EXPECT_EQ(stopped.signal, SIGTERM);
    EXPECT_TRUE(readFile(inTest(output.file)) == finished) << readFile(inTest(output.file)).size() << " bytes";
  }
}

// Into a regular file raw data and WAV gather their writes: a stop that
// comes while the frames that the status line has shown are still gathered
// puts them out. The run is held (SIGSTOP) at instants until the disk holds
// less than the status line shows, then stopped.
TEST(OutputEnds, AStopPutsOutWhatIsGathered) {
  for (const Output& output : OUTPUTS) {
    if (output.encoded || !*output.file) continue;
    SCOPED_TRACE(output.what);
    std::string path = inTest(output.file);
    std::remove(path.c_str());
    int err = open(inTest("said").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = output.args;
    for (const char* a : {"-L", "02:00:00", "-S", "-i", "200+10/20", "pink/30"}) args.push_back(a);
    RunOptions options;
    options.env = {"PELORIN_THREADS=1"};
    pid_t pid = startPelorin(args, 1, err, options);
    close(err);
    ASSERT_TRUE(grows(path, 400000));
    long long shown = -1, on_disk = -1;
    for (int tries = 0; tries < 200; ++tries) {
      kill(pid, SIGSTOP);
      usleep(20000);  // the writes in flight land
      struct stat st {};
      stat(path.c_str(), &st);
      on_disk = st.st_size;
      shown = lastStatusSeconds(readFile(inTest("said")));
      if (shown * 176400 > on_disk) break;
      kill(pid, SIGCONT);
      usleep(3000);
    }
    ASSERT_GT(shown * 176400, on_disk) << "the disk never fell behind the status line";
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    int ended_by = 0;
    EXPECT_EQ(waitFor(pid, {}, &ended_by), 128 + SIGTERM);
    EXPECT_EQ(ended_by, SIGTERM);
    long long frames = framesIn(output, "");
    EXPECT_GE(frames, shown * 44100) << "the last status line showed " << shown << " s";
  }
}

// Whether the child has ended (a zombie waiting to be reaped), without reaping it.
bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A reader that has stopped (SIGSTOP) keeps every write waiting, into a pipe
// from -O or into a FIFO named by -o, of raw data, WAV and the encoders: a
// stop signal still ends the run by the signal within 0.6 s.
TEST(OutputEnds, AStopEndsTheRunWhenTheReaderHasStopped) {
  struct Case {
    const char* what;
    const char* fifo;  // the FIFO -o names, or null for -O into a pipe
    std::vector<std::string> args;
  } cases[] = {
      {"-O into a pipe", nullptr, {"-O"}},           {"-W -O into a pipe", nullptr, {"-W", "-O"}},
      {"raw into a FIFO", "fifo", {"-o", "fifo"}},   {"FLAC into a FIFO", "f.flac", {"-o", "f.flac"}},
      {"Ogg into a FIFO", "f.ogg", {"-o", "f.ogg"}}, {"Opus into a FIFO", "f.opus", {"-o", "f.opus"}},
      {"MP3 into a FIFO", "f.mp3", {"-o", "f.mp3"}},
  };
  for (const Case& c : cases) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << strsignal(sig));
      std::string got = inTest("got");
      int sink = open(got.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int ends[2] = {-1, -1};
      pid_t reader;
      if (c.fifo) {
        std::remove(inTest(c.fifo).c_str());
        ASSERT_EQ(mkfifo(inTest(c.fifo).c_str(), 0644), 0);
        reader = startProgram({"cat", c.fifo}, -1, sink, 2);
      } else {
        ASSERT_EQ(pipe(ends), 0);
        reader = startProgram({"cat"}, ends[0], sink, 2);
        close(ends[0]);
      }
      close(sink);
      std::vector<std::string> args = c.args;
      for (const char* a : {"-Q", "-S", "-L", "02:00:00", "-i", "200+10/20", "pink/30"}) args.push_back(a);
      int err = open(inTest("said").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      pid_t pid = startPelorin(args, c.fifo ? 1 : ends[1], err);
      close(err);
      if (!c.fifo) close(ends[1]);
      ASSERT_TRUE(grows(got, 200000));
      kill(reader, SIGSTOP);
      usleep(300000);  // the pipe fills, and the writes wait
      auto sent = std::chrono::steady_clock::now();
      kill(pid, sig);
      // A run that still waits after 2 s is let go by its reader, so that
      // the test fails rather than waits with it.
      for (int waited = 0; waited < 2000 && kill(pid, 0) == 0 && !ended(pid); waited += 5) usleep(5000);
      kill(reader, SIGCONT);
      int ended_by = 0;
      EXPECT_EQ(waitFor(pid, {}, &ended_by), 128 + sig);
      EXPECT_EQ(ended_by, sig);
      EXPECT_LE(msSince(sent), 600);
      waitFor(reader);
      EXPECT_EQ(readFile(inTest("said")), "");
    }
  }
}

#endif  // PELORIN_ENCODES

}  // namespace
}  // namespace pelorin::e2e
