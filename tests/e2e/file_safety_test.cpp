// The user's files survive whatever the invocation: the sequence is never the
// output, messages never land in the audio, a file-size limit is an ordinary
// failed write, and a WAV that ends early (a failed write, a stop signal) has
// a header that tells the truth, as sox and libsndfile read it. (A WAV refused
// for its length leaves no file behind: Output.WavSizeLimit.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string SEQ = "a: 200+10/20 pink/10\nb: 300-4/30\n00:00 a\n00:00:30 b\n00:01:10 a\n";
const std::string OUTPUT_ERROR = "Output error\n";

// A WAV whose header is the file's own truth: whole frames of bps bytes, the
// RIFF and data sizes those of the file, every frame read by sox without a
// warning (no "Premature EOF"), and nothing that libsndfile would correct.
void expectTrueWav(const std::string& path, std::size_t bps) {
  std::string wav = readFile(path);
  ASSERT_GE(wav.size(), 44u);
  std::size_t data = wav.size() - 44;
  std::string frames = std::to_string(data / bps);
  EXPECT_EQ(data % bps, 0u) << "a partial frame is left";
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(le32(wav, 40), data);
  EXPECT_EQ(soxInfo("-s", path), frames);
  RunResult decoded = runProgram({"sox", path, "-n"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  RunResult info = runProgram({"sndfile-info", path});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.find("should be"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Frames      : " + frames + "\n"), std::string::npos) << info.out;
}

// The samples of a WAV cut short are the first ones of the whole render.
bool startsTheSameWay(const std::string& cut, const std::string& whole) {
  return cut.size() <= whole.size() && whole.compare(44, cut.size() - 44, cut, 44, cut.size() - 44) == 0;
}

TEST(FileSafety, OutputOntoTheSequenceIsRefused) {
  std::string seq = writeFile("s.seq", SEQ);
  ASSERT_EQ(link(seq.c_str(), (testDir() + "/hard.seq").c_str()), 0);
  ASSERT_EQ(symlink("s.seq", (testDir() + "/soft.seq").c_str()), 0);
  struct Case {
    std::string line;
    std::string named;  // as the message quotes it
  } cases[] = {
      {"PELORIN -Q -L 00:00:01 -o s.seq s.seq", "s.seq"},
      {"PELORIN -Q -L 00:00:01 -o hard.seq s.seq", "hard.seq"},
      {"PELORIN -Q -L 00:00:01 -o soft.seq s.seq", "soft.seq"},
      {"PELORIN -Q -L 00:00:01 -o s.seq soft.seq", "s.seq"},
      {"PELORIN -Q -W -L 00:00:01 -o s.seq s.seq", "s.seq"},
      {"PELORIN -Q -L 00:00:01 -o s.seq - < s.seq", "s.seq"},
      {"PELORIN -Q -L 00:00:01 -O s.seq >> s.seq", "-"},
      {"PELORIN -Q -W -L 00:00:01 -O - < s.seq >> hard.seq", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = runShell(c.line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file \"" + c.named + "\" is the sequence file\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(seq), SEQ);
  }
  // A copy is another file: it is written over, as any output.
  std::string copy = writeFile("copy.seq", SEQ);
  RunResult copied = runShell("PELORIN -Q -S -r 8000 -L 00:00:01 -o copy.seq s.seq");
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(readFile(copy).size(), 32000u);
  EXPECT_EQ(readFile(seq), SEQ);
}

// A bed is read while the output is written: the output that is a bed's file,
// by its name, a hard link, a symbolic link or standard output appended to it,
// is refused before anything is opened, and the sound file stays byte for
// byte as it was. The bed's path is found from the sequence's folder, as the
// run opens it; a copy of the bed is another file and is written over.
TEST(FileSafety, OutputOntoABedIsRefused) {
  // Without sound files a bed is refused as a word of the sequence, before any output.
  if (!PELORIN_SOUND_FILES) GTEST_SKIP() << "this build reads no sound files";
  ASSERT_EQ(mkdir((testDir() + "/sub").c_str(), 0755), 0);
  for (const char* out : {"-o rain.flac", "-W -o sub/rain.wav"}) {
    RunResult made = runShell(std::string("PELORIN -Q -S -L 00:00:03 ") + out + " -i 200+10/20 pink/10");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string flac = readFile(testDir() + "/rain.flac");
  const std::string wav = readFile(testDir() + "/sub/rain.wav");
  ASSERT_GT(flac.size(), 1000u);
  ASSERT_GT(wav.size(), 44u + 3 * 44100 * 4 - 1);
  ASSERT_EQ(link((testDir() + "/rain.flac").c_str(), (testDir() + "/hard.flac").c_str()), 0);
  ASSERT_EQ(symlink("rain.flac", (testDir() + "/soft.flac").c_str()), 0);
  writeFile("b.seq", "a: 200+10/10 file:rain.flac/40\n00:00 a\n");
  writeFile("soft.seq", "a: 200+10/10 file:soft.flac/40\n00:00 a\n");
  writeFile("sub/w.seq", "a: 200+10/10 pink/10\nb: 300+4/10 file:rain.wav/40\n00:00 a\n00:00:02 b\n");
  struct Case {
    std::string line;
    std::string named;  // as the message quotes it
  } cases[] = {
      {"PELORIN -S -L 00:00:10 -o rain.flac b.seq", "rain.flac"},
      {"PELORIN -Q -S -L 00:00:10 -o hard.flac b.seq", "hard.flac"},
      {"PELORIN -Q -S -L 00:00:10 -o soft.flac b.seq", "soft.flac"},
      {"PELORIN -Q -S -L 00:00:10 -o rain.flac soft.seq", "rain.flac"},
      {"PELORIN -Q -S -L 00:00:10 -o hard.flac - < soft.seq", "hard.flac"},
      {"PELORIN -Q -S -L 00:00:10 -o rain.flac -i 200+10/10 file:hard.flac/40", "rain.flac"},
      {"PELORIN -Q -S -L 00:00:10 -o sub/rain.wav -i 200+10/10 file:sub/rain.wav/40", "sub/rain.wav"},
      {"PELORIN -Q -S -L 00:00:10 -O b.seq >> rain.flac", "-"},
      {"PELORIN -Q -S -L 00:00:10 -W -o sub/rain.wav sub/w.seq", "sub/rain.wav"},
      {"PELORIN -Q -S -L 00:00:10 -W -O sub/w.seq >> sub/rain.wav", "-"},
      {"cd sub && PELORIN -Q -S -L 00:00:10 -o rain.wav w.seq", "rain.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = runShell(c.line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file \"" + c.named + "\" is a sound file of the sequence\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(readFile(testDir() + "/rain.flac") == flac);
    EXPECT_TRUE(readFile(testDir() + "/sub/rain.wav") == wav);
  }
  // A copy is another file: it is written over, and the bed stays.
  writeFile("copy.flac", flac);
  RunResult copied = runShell("PELORIN -Q -S -r 8000 -L 00:00:01 -o copy.flac b.seq");
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_FALSE(readFile(testDir() + "/copy.flac") == flac);
  EXPECT_TRUE(readFile(testDir() + "/rain.flac") == flac);
}

// Standard error written to the very file that is the output would put the
// messages over the audio: the output is refused before anything is written
// (the shell has emptied a file opened with 2>, not the program). Quiet, only
// a fatal message can reach standard error, so -Q runs as before; and a
// standard error that is another file receives the messages as ever.
TEST(FileSafety, OutputOntoStandardErrorIsRefused) {
  writeFile("s.seq", SEQ);
  const std::string refused = "is standard error\n";
  struct Case {
    std::string line;
    std::string file;     // the file that standard error and the output share
    std::string message;  // what it holds afterwards; empty for a run that goes ahead
  } cases[] = {
      {"PELORIN -S -L 00:00:05 -W -o e.wav s.seq 2> e.wav", "e.wav", "Output file \"e.wav\" " + refused},
      {"PELORIN -S -L 00:00:05 -o e.raw s.seq 2> e.raw", "e.raw", "Output file \"e.raw\" " + refused},
      {"PELORIN -S -L 00:00:05 -W -o e.wav s.seq 2>> e.wav", "e.wav",
       "x"
       "Output file \"e.wav\" " +
           refused},
      {"ln -s e.wav link.wav; PELORIN -S -L 00:00:05 -W -o link.wav s.seq 2> e.wav", "e.wav",
       "Output file \"link.wav\" " + refused},
      {"PELORIN -S -L 00:00:05 -O s.seq > f 2>&1", "f", "Output file \"-\" " + refused},
      {"PELORIN -S -L 00:00:05 -W -O - < s.seq > f 2>&1", "f", "Output file \"-\" " + refused},
      // Quiet: the audio alone, as a pipe receives it.
      {"PELORIN -Q -S -L 00:00:05 -O s.seq > f 2>&1", "f", ""},
      {"PELORIN -Q -S -L 00:00:05 -W -o e.wav s.seq 2> e.wav", "e.wav", ""},
  };
  RunResult raw = runPelorin({"-Q", "-S", "-L", "00:00:05", "-O", "s.seq"});
  RunResult wav = runPelorin({"-Q", "-S", "-L", "00:00:05", "-W", "-O", "s.seq"});
  ASSERT_EQ(raw.status, 0);
  ASSERT_EQ(wav.status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile(c.file, "x");
    std::remove((testDir() + "/link.wav").c_str());
    RunResult r = runShell(c.line);
    std::string after = readFile(testDir() + "/" + c.file);
    EXPECT_EQ(r.err, "");
    if (!c.message.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(after, c.message);
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(after == (c.line.find("-W") != std::string::npos ? wav.out : raw.out)) << after.size() << " bytes";
  }
  // Standard error in another file: the messages go there, the audio to the output.
  RunResult apart = runShell("PELORIN -S -L 00:00:05 -W -o e.wav s.seq 2> log");
  EXPECT_EQ(apart.status, 0);
  EXPECT_EQ(readFile(testDir() + "/log").rfind("Outputting 16-bit WAV data at 44100 Hz, file size 882044 bytes\n", 0),
            0u);
  EXPECT_TRUE(readFile(testDir() + "/e.wav") == wav.out);
}

// Under an address-space limit too tight for the run's buffers the start
// fails with "Out of memory", after the output is open: an existing file
// must still hold what it held, raw as WAV, serial or with workers. Every
// limit from the lowest at which the program loads up to the first at which
// the run succeeds is tried.
TEST(FileSafety, AStartThatRunsOutOfMemoryKeepsTheOldFile) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "address-space limits cannot apply to a sanitized binary";
  std::string seq = writeFile("s.seq", SEQ);
  const std::string OLD = "an old file, kept\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before -o and the sequence
    const char* threads;
  } cases[] = {
      {"raw", {}, "PELORIN_THREADS=1"},
      {"raw with workers", {}, "PELORIN_THREADS=4"},
      {"WAV", {"-W"}, "PELORIN_THREADS=1"},
  };
  constexpr long long STEP = 64 << 10, LIMIT_MAX = 256LL << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args =
        join(join({"-Q", "-S", "-L", "00:00:01", "-r", "1000000"}, c.args), {"-o", "old", seq});
    std::string old = writeFile("old", OLD);
    int out_of_memory = 0;
    RunResult r;
    long long limit = 1 << 20;
    for (; limit < LIMIT_MAX; limit += STEP) {
      RunOptions options;
      options.address_space_limit = limit;
      options.env = {c.threads};
      r = runPelorin(args, options);
      if (r.status == 0) break;
      SCOPED_TRACE(testing::Message() << limit << " bytes of address space: " << r.err);
      EXPECT_EQ(readFile(old), OLD);
      if (r.status == 1 && r.err == "Out of memory\n") ++out_of_memory;
    }
    EXPECT_EQ(r.status, 0) << "no limit up to " << LIMIT_MAX << " lets the run succeed";
    EXPECT_GE(out_of_memory, 1) << "no limit stops the start with \"Out of memory\"";
    EXPECT_EQ(readFile(old).size(), 4000000u + (c.args.empty() ? 0 : 44)) << "the run that succeeded";
  }
}

// With standard error closed, the output file must not take its descriptor:
// the announcement, the period display and the status lines would be written
// into the audio. The audio is then byte for byte that of a quiet run.
TEST(FileSafety, ClosedStandardErrorKeepsMessagesOutOfTheAudio) {
  writeFile("s.seq", SEQ);
  struct Case {
    std::string line;   // with standard error closed
    std::string quiet;  // the same audio, -Q, with standard error open
    std::string output;
  } cases[] = {
      {"PELORIN -S -W -r 8000 -L 00:00:05 -o out.wav s.seq 2>&-",
       "PELORIN -Q -S -W -r 8000 -L 00:00:05 -o quiet.wav s.seq", "out.wav"},
      {"PELORIN -S -r 8000 -L 00:00:05 -o out.raw - < s.seq 2>&-",
       "PELORIN -Q -S -r 8000 -L 00:00:05 -o quiet.raw - < s.seq", "out.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult closed = runShell(c.line);
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.err, "");
    RunResult quiet = runShell(c.quiet);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    std::string audio = readFile(testDir() + "/" + c.output);
    std::string expected = readFile(testDir() + "/quiet" + c.output.substr(3));
    EXPECT_EQ(audio.size(), expected.size());
    EXPECT_TRUE(audio == expected) << "text in the audio";
  }
}

// A file-size limit (ulimit -f) is a failed write like a full disk: "Output
// error", status 1, never death by SIGXFSZ. Raw output keeps every byte up to
// the limit; a WAV is cut to its last whole frame and its header says so. The
// limits fall inside a frame, so that there is a partial frame to cut.
TEST(FileSafety, AFileSizeLimitIsAnOutputError) {
  std::string seq = writeFile("s.seq", SEQ);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before -o and the sequence
    std::size_t bps;                // bytes per frame; 0 for raw
  } cases[] = {
      {"raw", {"-L", "00:01:00"}, 0},
      {"WAV", {"-W", "-L", "00:01:00"}, 4},
      {"8-bit WAV", {"-W", "-b", "8", "-L", "00:02:00"}, 2},
  };
  const long long LIMIT = 1000003;  // inside the fourth gathered batch
  for (const Case& c : cases) {
    std::vector<std::string> args = join({"-S", "-Q", "-r", "8000"}, c.args);
    RunResult whole = runPelorin(join(args, {"-o", "whole", seq}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string whole_bytes = readFile(testDir() + "/whole");
    ASSERT_GT(whole_bytes.size(), static_cast<std::size_t>(LIMIT));
    for (const char* threads : {"PELORIN_THREADS=1", "PELORIN_THREADS=4"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + threads);
      RunOptions limited;
      limited.file_size_limit = LIMIT;
      limited.env = {threads};
      RunResult r = runPelorin(join(args, {"-o", "cut", seq}), limited);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, OUTPUT_ERROR);
      std::string cut = readFile(testDir() + "/cut");
      if (c.bps == 0) {
        EXPECT_TRUE(cut == whole_bytes.substr(0, LIMIT)) << cut.size() << " bytes";
        continue;
      }
      EXPECT_EQ(cut.size(), 44 + (LIMIT - 44) / c.bps * c.bps);
      EXPECT_TRUE(startsTheSameWay(cut, whole_bytes));
      expectTrueWav(testDir() + "/cut", c.bps);
    }
  }
}

// A render of fifteen minutes at 8000 Hz says about 19 kB on standard error:
// stopped after its first 1000 bytes, it is still running when the signal
// arrives (see RunOptions). Under a frozen clock, so that the harness checks
// that a run killed by a signal leaves no clock objects behind.
const std::vector<std::string> RENDER = {"-S", "-r", "8000", "-W", "-L", "00:15:00"};
const std::vector<std::string> ENDLESS = {"-L", "00:00"};
constexpr std::size_t STOP_AFTER_ERR = 1000;

RunOptions stoppedBy(int sig) {
  RunOptions options = frozenAt("2026-12-22 10:00:00");
  options.stop_signal = sig;
  options.stop_after_err = STOP_AFTER_ERR;
  return options;
}

// Stopped by any stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, a CPU-time
// limit's SIGXCPU, the timers' SIGALRM, SIGVTALRM and SIGPROF, SIGUSR1,
// SIGUSR2), a WAV render into a file ends by the signal (status 128 + its
// number) with a header sized for the whole frames in the file, which are the
// first frames of the whole render, in order: serial or on worker threads,
// 16-bit or 8-bit, and an endless -L 00:00 stream too, whose header held
// 0xFFFFFFFF before.
TEST(FileSafety, AStopSignalLeavesATrueWavHeader) {
  std::string seq = writeFile("s.seq", SEQ);
  struct Render {
    const char* what;
    std::vector<std::string> args;  // after RENDER's
    const char* threads;
    std::size_t bps;
    bool endless;  // -L 00:00 in place of RENDER's length
  } renders[] = {
      {"serial", {}, "PELORIN_THREADS=1", 4, false},
      {"parallel", {}, "PELORIN_THREADS=4", 4, false},
      {"parallel 8-bit", {"-b", "8"}, "PELORIN_THREADS=4", 2, false},
      {"endless", {}, "PELORIN_THREADS=4", 4, true},
  };
  for (const Render& render : renders) {
    std::vector<std::string> args = join(RENDER, render.args);
    RunResult whole = runPelorin(join(join(args, {"-Q", "-o", "whole.wav"}), {seq}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string whole_bytes = readFile(testDir() + "/whole.wav");
    for (int sig : STOP_SIGNALS) {
      SCOPED_TRACE(std::string(render.what) + ", " + strsignal(sig));
      RunOptions options = stoppedBy(sig);
      options.env = {render.threads};
      // A later -L wins over an earlier one.
      RunResult r = runPelorin(
          join(join(args, render.endless ? ENDLESS : std::vector<std::string>{}), {"-o", "stopped.wav", seq}), options);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_EQ(r.signal, sig) << "ended by an exit, not by the signal";
      EXPECT_EQ(r.err.rfind("Outputting " + std::string(render.bps == 2 ? "8" : "16") + "-bit WAV data at 8000 Hz", 0),
                0u)
          << r.err;
      std::string stopped = readFile(testDir() + "/stopped.wav");
      EXPECT_GE(stopped.size(), 44 + 10 * 8000 * render.bps) << "stopped before ten seconds were out";
      EXPECT_LT(stopped.size(), whole_bytes.size()) << "not stopped";
      EXPECT_TRUE(startsTheSameWay(stopped, whole_bytes)) << "not the start of the render";
      expectTrueWav(testDir() + "/stopped.wav", render.bps);
    }
  }
}

// The same for a WAV written to a standard output that is a regular file; one
// that appends cannot be rewritten in place, and keeps the header it began
// with, as a pipe does.
TEST(FileSafety, AStopSignalOnAStandardOutputFile) {
  std::string seq = writeFile("s.seq", SEQ);
  RunResult whole = runPelorin(join(join(RENDER, {"-Q", "-O"}), {seq}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string line = "exec PELORIN -S -r 8000 -W -L 00:15:00 -O s.seq ";
  RunResult r = runShell(line + "> stopped.wav", stoppedBy(SIGTERM));
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.signal, SIGTERM);
  std::string stopped = readFile(testDir() + "/stopped.wav");
  EXPECT_LT(stopped.size(), whole.out.size()) << "not stopped";
  EXPECT_TRUE(startsTheSameWay(stopped, whole.out));
  expectTrueWav(testDir() + "/stopped.wav", 4);

  std::string appended = writeFile("appended.wav", "x");
  r = runShell(line + ">> appended.wav", stoppedBy(SIGTERM));
  EXPECT_EQ(r.status, 128 + SIGTERM);
  std::string after = readFile(appended);
  ASSERT_GT(after.size(), 45u);
  EXPECT_LT(after.size(), whole.out.size()) << "not stopped";
  EXPECT_TRUE(after == "x" + whole.out.substr(0, after.size() - 1));
}

// Two different stop signals in quick succession: the second waits while
// the first one's steps run, so the run ends once, by one of them (the
// lower-numbered when both are pending together), and the header is made
// true once, for the frames in the file.
TEST(FileSafety, TwoStopSignalsAtOnceEndTheRunOnce) {
  std::string seq = writeFile("s.seq", SEQ);
  RunResult whole = runPelorin(join(join(RENDER, {"-Q", "-o", "whole.wav"}), {seq}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string whole_bytes = readFile(testDir() + "/whole.wav");
  struct Pair {
    int first, second;
  } pairs[] = {{SIGTERM, SIGINT}, {SIGINT, SIGTERM}, {SIGHUP, SIGUSR1}, {SIGALRM, SIGQUIT}};
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(strsignal(pair.first)) + ", then " + strsignal(pair.second));
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    int null_fd = open("/dev/null", O_WRONLY);
    RunOptions options = frozenAt("2026-12-22 10:00:00");
    pid_t pid = startPelorin(join(RENDER, {"-o", "stopped.wav", seq}), null_fd, err[1], options);
    close(err[1]);
    close(null_fd);
    // Once the run has said a thousand bytes it is well into its samples.
    std::string said;
    char chunk[4096];
    ssize_t n;
    while (said.size() < STOP_AFTER_ERR && (n = read(err[0], chunk, sizeof chunk)) > 0)
      said.append(chunk, static_cast<std::size_t>(n));
    kill(pid, pair.first);
    kill(pid, pair.second);
    while ((n = read(err[0], chunk, sizeof chunk)) > 0) said.append(chunk, static_cast<std::size_t>(n));
    close(err[0]);
    int signal = 0;
    int status = waitFor(pid, options, &signal);
    EXPECT_TRUE(signal == pair.first || signal == pair.second) << "status " << status << ", signal " << signal;
    EXPECT_EQ(status, 128 + signal);
    std::string stopped = readFile(testDir() + "/stopped.wav");
    EXPECT_LT(stopped.size(), whole_bytes.size()) << "not stopped";
    EXPECT_TRUE(startsTheSameWay(stopped, whole_bytes)) << "not the start of the render";
    expectTrueWav(testDir() + "/stopped.wav", 4);
  }
}

// A stop signal at any instant of the start, from before the handlers are
// set to the first samples, leaves the old file untouched or a WAV whose
// header is true for the bytes on disk, never an emptied file without its
// header: from the emptying to the header the signal waits. 200 runs, each
// signalled at a random instant of its first 20 ms (of its first 60 for a
// sanitized binary, which takes about 20 ms to start).
TEST(FileSafety, AnEarlyStopSignalLeavesTheOldFileOrATrueWav) {
  std::string seq = writeFile("s.seq", SEQ);
  RunResult whole = runPelorin(join(join(RENDER, {"-Q", "-o", "whole.wav"}), {seq}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string whole_bytes = readFile(testDir() + "/whole.wav");
  RunResult old_render = runPelorin({"-Q", "-S", "-r", "11025", "-W", "-L", "00:00:02", "-o", "old.wav", seq});
  ASSERT_EQ(old_render.status, 0) << old_render.err;
  const std::string OLD = readFile(testDir() + "/old.wav");
  const std::string path = testDir() + "/existing.wav";
  std::mt19937 instants(27);
  std::uniform_int_distribution<long> within(0, pelorinIsSanitized() ? 60'000'000 : 20'000'000);  // nanoseconds
  int kept = 0, rewritten = 0;
  std::size_t shortest = whole_bytes.size();
  for (int run = 0; run < 200; ++run) {
    int sig = STOP_SIGNALS[run % std::size(STOP_SIGNALS)];
    long delay = within(instants);
    SCOPED_TRACE(testing::Message() << "run " << run << ", " << strsignal(sig) << " after " << delay << " ns");
    writeFile("existing.wav", OLD);
    int null_fd = open("/dev/null", O_WRONLY);
    // Two hours, which no run finishes within the window; their first
    // fifteen minutes are those of the whole render.
    pid_t pid = startPelorin(join(RENDER, {"-L", "02:00:00", "-o", "existing.wav", seq}), null_fd, null_fd);
    close(null_fd);
    timespec pause{0, delay};
    nanosleep(&pause, nullptr);
    kill(pid, sig);
    int signal = 0;
    waitFor(pid, {}, &signal);
    EXPECT_EQ(signal, sig);
    std::string after = readFile(path);
    if (after == OLD) {
      ++kept;
      continue;
    }
    ++rewritten;
    ASSERT_GE(after.size(), 44u) << "neither the old file nor a WAV";
    EXPECT_EQ(after.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(after, 4), after.size() - 8);
    EXPECT_EQ(le32(after, 40), after.size() - 44);
    EXPECT_EQ((after.size() - 44) % 4, 0u);
    std::size_t compared = std::min(after.size(), whole_bytes.size()) - 44;
    EXPECT_EQ(after.compare(44, compared, whole_bytes, 44, compared), 0) << "not the start of the render";
    if (after.size() < shortest) {
      shortest = after.size();
      expectTrueWav(path, 4);
    }
  }
  std::printf("%d runs kept the old file, %d left a true WAV (the shortest %zu bytes)\n", kept, rewritten, shortest);
}

// A stop signal that was ignored when the program started (a background job
// of a shell ignores SIGINT, nohup ignores SIGHUP) stays ignored: the render
// runs to its end, and its file is that of an undisturbed run, which is the
// stream a pipe receives, byte for byte.
TEST(FileSafety, AStopSignalIgnoredAtStartStaysIgnored) {
  std::string seq = writeFile("s.seq", SEQ);
  RunResult piped = runPelorin(join(join(RENDER, {"-Q", "-O"}), {seq}));
  ASSERT_EQ(piped.status, 0) << piped.err;
  RunResult whole = runPelorin(join(join(RENDER, {"-Q", "-o", "whole.wav"}), {seq}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(readFile(testDir() + "/whole.wav") == piped.out) << "a completed WAV differs from the stream";
  struct Ignored {
    const char* name;  // as trap takes it
    int sig;
  } ignored[] = {{"INT", SIGINT},   {"HUP", SIGHUP},   {"TERM", SIGTERM}, {"QUIT", SIGQUIT},
                 {"XCPU", SIGXCPU}, {"ALRM", SIGALRM}, {"USR1", SIGUSR1}};
  for (const Ignored& c : ignored) {
    SCOPED_TRACE(c.name);
    RunResult r =
        runShell("trap '' " + std::string(c.name) + "; exec PELORIN -S -r 8000 -W -L 00:15:00 -o ran.wav s.seq",
                 stoppedBy(c.sig));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(testDir() + "/ran.wav") == piped.out);
  }
}

// Into a pipe nothing can be rewritten: the stream stopped by a signal is the
// first bytes of the whole stream, its header announcing the whole length.
TEST(FileSafety, AStopSignalLeavesAPipedStreamAsItWas) {
  std::string seq = writeFile("s.seq", SEQ);
  RunResult whole = runPelorin(join(join(RENDER, {"-Q", "-O"}), {seq}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (int sig : STOP_SIGNALS) {
    SCOPED_TRACE(strsignal(sig));
    RunOptions options = stoppedBy(sig);
    options.stop_after_err = 0;
    options.stop_after_out = 44 + 64 * 1024;
    RunResult r = runPelorin(join(join(RENDER, {"-Q", "-O"}), {seq}), options);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.err, "");
    EXPECT_GE(r.out.size(), options.stop_after_out);
    EXPECT_LT(r.out.size(), whole.out.size()) << "not stopped";
    EXPECT_TRUE(whole.out.compare(0, r.out.size(), r.out) == 0) << "not the start of the stream";
  }
}

}  // namespace
}  // namespace pelorin::e2e
