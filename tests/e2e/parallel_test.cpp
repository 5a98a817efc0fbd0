// Renders to files on worker threads give the same bytes as the serial loop:
// the output, everything on standard error, and the point where a failed
// write stops the run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"
#include "support/every_kind.h"

namespace pelorin::e2e {
namespace {

const std::vector<int> WORKERS = {2, 3, 8};

std::string threads(int n) { return "PELORIN_THREADS=" + std::to_string(n); }

// The threads of a render by default, allowed to run on count processors: a
// worker for each of them and the thread that writes; with one, that thread
// alone. A build without the system's affinity call counts the machine's
// processors instead, however many the process may use.
int defaultThreadsOn(int count) {
  int workers = PELORIN_HAVE_AFFINITY ? count : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  workers = std::min(workers, 64);
  return workers > 1 ? workers + 1 : 1;
}

struct Render {
  std::string name;
  std::vector<std::string> args;  // written to "out" in the test's folder, unless they name /dev/null
  std::string frozen_at;
};

std::string timeText(long long s) {
  char text[64];  // room for any long long, though the times are within the day
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// 100,000 time lines round the day, several to a second, alternating between
// two tone-sets with a bell.
std::string hundredThousandLines() {
  std::string seq = "a: 200+10/20 pink/10 bell+500/10\nb: 300+4/30 - - 150-2.5/25\n";
  for (long long i = 0; i < 100000; ++i) seq += timeText(i * 86400 / 100000) + (i % 3 ? " b\n" : " a ->\n");
  return seq;
}

// Every kind this build plays: a bed only where it reads sound files.
std::vector<VoiceKind> kindsPlayed() {
  std::vector<VoiceKind> kinds = everyVoiceKind();
  if (!PELORIN_SOUND_FILES) std::erase(kinds, VOICE_FILE);
  return kinds;
}

// The sound file of the beds among every kind: 3 s of a tone over a noise,
// the sides apart, beside the sequence in the test's folder.
void writeEveryKindBed() {
  std::vector<std::int16_t> stereo(2 * 3 * 44100);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < stereo.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    double tone = 3000 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i / 2) / 44100 + static_cast<double>(i % 2));
    stereo[i] = static_cast<std::int16_t>(tone + static_cast<double>(seed >> 20) - 2048);
  }
  writeFile(EVERY_KIND_BED, wavBytes(stereo, 44100));
}

// Tone-sets in which every slot goes through every kind, a few seconds
// apart: each set's successor keeps its kinds with new values (a slide or a
// blend) or moves every slot on to the next kind, with fades, slides and
// bells struck again while they ring between them; twice round.
std::string everyKind() {
  writeEveryKindBed();
  std::vector<VoiceKind> kinds = kindsPlayed();
  int sets = 2 * static_cast<int>(kinds.size());
  std::string seq;
  for (int j = 0; j < sets; ++j) {
    seq += "s" + std::to_string(j) + ":";
    for (int i = 0; i < VOICE_SLOTS; ++i) seq += " " + kindWord(kinds[(i + j / 2) % kinds.size()], i + VOICE_SLOTS * j);
    seq += "\n";
  }
  const char* markers[] = {"", "==", "<>", "=>", "--", "<="};
  long long t = 12 * 3600;
  for (int round = 0; round < 2; ++round) {
    for (int j = 0; j < sets; ++j) {
      int k = round * sets + j;
      seq += timeText(t) + " " + markers[k % 6] + " s" + std::to_string(j) + (k % 4 == 1 ? " ->" : "") + "\n";
      t += 2 + k % 4;
    }
  }
  return seq;
}

// Pink noise that fades out, pauses and fades in again, its pauses from
// under a task (1.5 s at 44100 Hz) to several, the tone on throughout: a
// worker whose task starts in a pause, and one that resumes the noise
// mid-task, seek it; a negative amplitude beside a positive one.
std::string pinkPauses() {
  std::string seq = "p: 200+10/20 pink/20 pink/-5\nt: 200+10/20\n";
  long long t = 12 * 3600;
  for (int k = 0; k < 12; ++k) {
    seq += timeText(t) + (k % 2 ? " t\n" : " p\n");
    t += 1 + (k * 5) % 9;
  }
  return seq;
}

std::vector<Render> renders() {
  std::string eight = fixture("parallel-eight.seq");
  std::string pink = writeFile("pink.seq", pinkPauses());
  std::string lines = writeFile("lines.seq", hundredThousandLines());
  std::string kinds = writeFile("kinds.seq", everyKind());
  // A task of work is 16 blocks at 44100 and 48000 Hz, 128 at 8000 Hz; none
  // of these renders is a whole number of tasks (323, 7500, 1292, 551 and 969
  // blocks, among others).
  std::vector<Render> list = {
      {"wind-down at -q 60", {"-S", "-q", "60", "-E", "-W", "-o", "out", example("wind-down.seq")}, ""},
      {"focus from a frozen NOW", {"-L", "00:02:10", "-W", "-o", "out", example("focus.seq")}, "2026-12-22 09:00:00"},
      {"night's first minutes", {"-S", "-L", "00:01:30", "-W", "-o", "out", example("night.seq")}, ""},
      {"night at -q 60, 8000 Hz, 8-bit",
       {"-S", "-q", "60", "-E", "-r", "8000", "-b", "8", "-W", "-o", "out", example("night.seq")},
       ""},
      {"eight voices, bells and slides", {"-S", "-E", "-W", "-o", "out", eight}, ""},
      {"eight voices raw, 48000 Hz", {"-S", "-L", "00:00:47", "-r", "48000", "-o", "out", eight}, ""},
      {"eight voices to /dev/null", {"-S", "-E", "-o", "/dev/null", eight}, ""},
      {"white and brown beds", {"-S", "-L", "00:05:00", "-W", "-o", "out", fixture("noise-beds.seq")}, ""},
      {"white and brown beds at 1,000,000 Hz",
       {"-S", "-L", "00:00:20", "-r", "1000000", "-o", "out", fixture("noise-beds.seq")},
       ""},
      {"100,000 lines at -q 300", {"-S", "-q", "300", "-L", "00:01:07", "-o", "out", lines}, ""},
      {"every kind in every slot", {"-S", "-E", "-W", "-o", "out", kinds}, ""},
      {"every kind in every slot, 8000 Hz, 8-bit", {"-S", "-E", "-r", "8000", "-b", "8", "-o", "out", kinds}, ""},
      {"pink that pauses", {"-S", "-E", "-o", "out", pink}, ""},
      {"pink that pauses, 8000 Hz", {"-S", "-E", "-r", "8000", "-o", "out", pink}, ""},
  };
  // Every bundled example through its whole span, as a preview would render it.
  for (const std::string& name : bundledExamples())
    if (PELORIN_SOUND_FILES || !exampleHasBed(name))
      list.push_back({name + " at -q 60, 8000 Hz",
                      {"-q", "60", "-E", "-r", "8000", "-W", "-o", "out", example(name)},
                      "2026-12-22 09:00:00"});
  return list;
}

TEST(Parallel, EveryRenderMatchesTheSerialOneByteForByte) {
  for (const Render& render : renders()) {
    SCOPED_TRACE(render.name);
    std::string out = testDir() + "/out";
    RunOptions options;
    options.frozen_at = render.frozen_at;
    options.env = {threads(1)};
    RunResult serial = runPelorin(render.args, options);
    ASSERT_EQ(serial.status, 0) << serial.err;
    std::string serial_bytes = readFile(out);
    std::remove(out.c_str());
    for (int workers : WORKERS) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      options.env = {threads(workers)};
      RunResult parallel = runPelorin(render.args, options);
      EXPECT_EQ(parallel.status, 0);
      EXPECT_EQ(parallel.err, serial.err);
      EXPECT_TRUE(readFile(out) == serial_bytes) << "the output differs";
      std::remove(out.c_str());
    }
  }
}

// The noise beds and every kind come out the same whichever build of the
// block generator's loops runs, serial or on workers.
TEST(Parallel, EveryKindIsTheSameOnBothVectorPaths) {
  std::string kinds = writeFile("kinds.seq", everyKind());
  for (const std::string& seq : {fixture("noise-beds.seq"), kinds}) {
    std::vector<std::string> args = {"-S", "-L", "00:02:00", "-r", "48000", "-o", "out", seq};
    std::string out = testDir() + "/out";
    std::string first;
    for (const char* path : {"baseline", "avx2"}) {
      for (int workers : {1, 3}) {
        SCOPED_TRACE(testing::Message() << seq << ", " << path << ", " << workers << " workers");
        RunOptions options;
        options.env = {threads(workers), std::string("PELORIN_VECTORS=") + path};
        ASSERT_EQ(runPelorin(args, options).status, 0);
        std::string bytes = readFile(out);
        std::remove(out.c_str());
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "the output differs";
      }
    }
  }
}

// ---- Runs watched from outside ---------------------------------------------

struct Watched {
  int status = -1;
  std::string err;
  int most_threads = 0;  // the most threads the process was seen to run at once
};

int threadsOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(path.c_str());
  if (!dir) return 0;
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

// A resource limit for a watched run, as setrlimit takes it.
struct Limit {
  int resource = -1;  // none
  long long value = 0;
};

// Runs pelorin with standard output a pipe that is read and thrown away, and
// standard error a pipe that is kept, under the limit when one is given; a
// file-size limit turns a write beyond it into a failed write.
Watched watch(const std::vector<std::string>& args, const std::vector<std::string>& env, Limit limit = {},
              int processors = 0) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  RunOptions options;
  options.env = env;
  options.processors = processors;
  if (limit.resource == RLIMIT_AS) options.address_space_limit = limit.value;
  if (limit.resource == RLIMIT_FSIZE) options.file_size_limit = limit.value;
  pid_t pid = startPelorin(args, out[1], err[1], options);
  close(out[1]);
  close(err[1]);
  Watched w;
  bool out_open = true, err_open = true;
  char chunk[65536];
  while (out_open || err_open) {
    w.most_threads = std::max(w.most_threads, threadsOf(pid));
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0 && i == 1) w.err.append(chunk, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR)) (i == 0 ? out_open : err_open) = false;
    }
  }
  close(out[0]);
  close(err[0]);
  w.status = waitFor(pid, options);
  return w;
}

// With too little address space for a thread's stack, the workers that cannot
// be started are done without: fewer of them, or none and the serial loop,
// with the same bytes and the same standard error. (At the lowest limits that
// let the program run at all, no worker starts.)
TEST(Parallel, WorkersThatCannotStartAreDoneWithout) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "address-space limits cannot apply to a sanitized binary";
  std::vector<std::string> args{"-S", "-L", "00:00:21", "-W", "-o", "out", fixture("parallel-eight.seq")};
  std::string path = testDir() + "/out";
  Watched whole = watch(args, {threads(1)});
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string whole_bytes = readFile(path);
  int compared = 0;
  for (long long mib : {9, 11, 13, 15, 19, 23, 29, 39}) {
    SCOPED_TRACE(testing::Message() << mib << " MiB of address space");
    Limit room{RLIMIT_AS, mib << 20};
    if (watch(args, {threads(1)}, room).status != 0) continue;  // too little for the program itself
    ++compared;
    Watched parallel = watch(args, {threads(8)}, room);
    EXPECT_EQ(parallel.status, 0);
    EXPECT_EQ(parallel.err, whole.err);
    EXPECT_TRUE(readFile(path) == whole_bytes) << "the output differs";
  }
  EXPECT_GE(compared, 4);
}

TEST(Parallel, WorkerThreadsRunOnlyForABoundedOutputToAFileOrAPipe) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer runs a thread of its own in every program: the counts differ";
#endif
  std::string eight = fixture("parallel-eight.seq");
  // Long enough that the workers are seen however fast the machine is.
  Watched file = watch({"-Q", "-S", "-L", "00:30:00", "-o", "/dev/null", eight}, {threads(4)});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.most_threads, 5);  // the control pass and writer, and four workers
  Watched serial = watch({"-Q", "-S", "-L", "00:05:00", "-o", "/dev/null", eight}, {threads(1)});
  EXPECT_EQ(serial.status, 0) << serial.err;
  EXPECT_EQ(serial.most_threads, 1);
  // A pipe with a length is rendered on the workers too.
  Watched piped = watch({"-Q", "-S", "-L", "00:30:00", "-O", eight}, {threads(4)});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.most_threads, 5);
  // By default one worker for each processor the process may run on: with one,
  // no worker at all.
  std::vector<std::string> longer{"-Q", "-S", "-L", "00:30:00", "-o", "/dev/null", eight};
  Watched one = watch(longer, {"PELORIN_THREADS="}, {}, 1);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.most_threads, defaultThreadsOn(1));
  Watched two = watch(longer, {"PELORIN_THREADS="}, {}, 2);
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.most_threads, defaultThreadsOn(2));
}

// A write that fails part way (a file-size limit) stops a parallel render at
// the same byte as the serial one: the same file, a prefix of the whole
// render, and the same standard error up to "Output error".
TEST(Parallel, AFailedWriteStopsAtTheSameByteAsTheSerialRun) {
  std::string eight = fixture("parallel-eight.seq");
  std::vector<std::string> args{"-S", "-E", "-W", "-o", "cut.wav", eight};
  std::string path = testDir() + "/cut.wav";
  Watched whole = watch(args, {threads(1)});
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string whole_bytes = readFile(path);
  // Each limit falls inside a block, after whole frames: of a block that a
  // status line precedes (the 23rd, 0-based 22), of one that nothing precedes,
  // and of the one a period display precedes (the period of 12:00:20 begins
  // in block 216).
  for (long long frames : {22 * 4096 + 100, 250001, 216 * 4096 + 7}) {
    long long limit = 44 + 4 * frames;
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    ASSERT_GT(whole_bytes.size(), static_cast<std::size_t>(limit));
    Watched serial = watch(args, {threads(1)}, {RLIMIT_FSIZE, limit});
    std::string serial_bytes = readFile(path);
    EXPECT_EQ(serial.status, 1);
    ASSERT_GE(serial.err.size(), 13u);
    EXPECT_EQ(serial.err.substr(serial.err.size() - 13), "Output error\n");
    EXPECT_EQ(serial.err.substr(0, serial.err.size() - 13), whole.err.substr(0, serial.err.size() - 13));
    EXPECT_EQ(serial_bytes.size(), static_cast<std::size_t>(limit));
    EXPECT_TRUE(serial_bytes.compare(44, std::string::npos, whole_bytes, 44, limit - 44) == 0);
    for (int workers : WORKERS) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      Watched parallel = watch(args, {threads(workers)}, {RLIMIT_FSIZE, limit});
      EXPECT_EQ(parallel.status, 1);
      EXPECT_EQ(parallel.err, serial.err);
      EXPECT_TRUE(readFile(path) == serial_bytes) << "the output differs";
    }
  }
}

// Renders with a length into a pipe (-O) and into a FIFO (-o) are made on
// the workers, with the serial run's bytes, standard error and status, WAV
// and 8-bit among them.
TEST(Parallel, PipesAndFifosGetTheSerialBytes) {
  std::string eight = fixture("parallel-eight.seq");
  std::string fifo = testDir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> renders = {
      {"-S", "-L", "00:00:47", "-r", "48000", eight},
      {"-S", "-E", "-W", eight},
      {"-S", "-q", "60", "-E", "-r", "8000", "-b", "8", "-W", example("night.seq")},
  };
  for (const std::vector<std::string>& render : renders) {
    SCOPED_TRACE(render[render.size() - 2] + " " + render.back());
    RunOptions serial_options;
    serial_options.env = {threads(1)};
    std::vector<std::string> piped_args = render;
    piped_args.insert(piped_args.end() - 1, "-O");
    RunResult serial = runPelorin(piped_args, serial_options);
    ASSERT_EQ(serial.status, 0) << serial.err;
    for (int workers : WORKERS) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      RunOptions options;
      options.env = {threads(workers)};
      RunResult piped = runPelorin(piped_args, options);
      EXPECT_EQ(piped.status, 0);
      EXPECT_EQ(piped.err, serial.err);
      EXPECT_TRUE(piped.out == serial.out) << "the output differs";
      // The FIFO's reader is cat, started by the shell beside the program.
      std::string line = "cat " + shellWord(fifo) + " & PELORIN";
      for (std::size_t w = 0; w + 1 < render.size(); ++w) line += " " + shellWord(render[w]);
      line += " -o " + shellWord(fifo) + " " + shellWord(render.back()) + "; status=$?; wait; exit $status";
      RunResult through_fifo = runShell(line, options);
      EXPECT_EQ(through_fifo.status, 0);
      EXPECT_EQ(through_fifo.err, serial.err);
      EXPECT_TRUE(through_fifo.out == serial.out) << "the output through the FIFO differs";
    }
  }
}

// A reader that stops reading stops the render: the writer waits on the
// pipe, the workers wait for the writer once the ring is full, and the
// process then uses no processor time and no more memory. Read again, the
// render goes on to the serial bytes.
TEST(Parallel, APipeThatIsNotReadHoldsTheWorkers) {
  std::vector<std::string> args{"-Q", "-S", "-L", "00:10:00", "-O", fixture("parallel-eight.seq")};
  RunOptions serial_options;
  serial_options.env = {threads(1)};
  RunResult serial = runPelorin(args, serial_options);
  ASSERT_EQ(serial.status, 0) << serial.err;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  RunOptions options;
  options.env = {threads(4)};
  pid_t pid = startPelorin(args, out[1], 2, options);
  close(out[1]);
  auto ticks = [&] {  // user and system time, from /proc/PID/stat
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t after = stat.rfind(')');
    std::vector<std::string> fields;
    std::size_t at = after + 2;
    while (at < stat.size()) {
      std::size_t end = stat.find(' ', at);
      fields.push_back(stat.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return fields.size() > 12 ? std::stoll(fields[11]) + std::stoll(fields[12]) : -1;
  };
  usleep(500000);  // time to fill the pipe and the ring
  long long before = ticks();
  usleep(1000000);
  long long after = ticks();
  EXPECT_GE(before, 0);
  EXPECT_LE(after - before, 5) << "the process worked on while nothing read its output";
#if !defined(__SANITIZE_THREAD__)  // which runs a thread of its own in every program
  EXPECT_EQ(threadsOf(pid), 5);
#endif
  // The ring's tasks in flight, and not the render: a sanitizer's own memory is far more.
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  std::size_t rss = status.find("VmRSS:");
  ASSERT_NE(rss, std::string::npos);
  if (!pelorinIsSanitized()) {
    EXPECT_LT(std::stoll(status.substr(rss + 6)), 64 * 1024) << "kB resident";
  }
  std::string bytes;
  char chunk[65536];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) != 0;)
    if (n > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  EXPECT_EQ(waitFor(pid), 0);
  EXPECT_TRUE(bytes == serial.out) << "the output differs";
}

// Renders of a few tasks (a task is 16 blocks at 44100 Hz, 128 at 8000 Hz):
// less than a task, a task and a part, several with a period display inside,
// in 8-bit too, where the blocks do not lie one after another. Asked for more workers
// than there are tasks, the render starts no more than it has tasks and
// writes the serial bytes; by default the renders of a few seconds stay
// serial.
TEST(Parallel, ShortRendersUseNoMoreWorkersThanTasks) {
#if defined(__SANITIZE_THREAD__)
  const bool counted = false;  // ThreadSanitizer runs a thread of its own in every program
#else
  const bool counted = true;
#endif
  std::string eight = fixture("parallel-eight.seq");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int tasks;
    bool serial_by_default;
  };
  const Case cases[] = {
      {"less than a task", {"-L", "00:00:01"}, 1, true},
      {"a task and a part", {"-L", "00:00:02", "-W"}, 2, true},
      {"a task and a part at 8000 Hz", {"-L", "00:00:10", "-r", "8000", "-W"}, 2, true},
      {"a period display inside", {"-L", "00:00:21", "-W"}, 15, false},
      {"8-bit, a period display inside", {"-L", "00:00:21", "-b", "8"}, 15, false},
  };
  std::string path = testDir() + "/out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-S"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "out", eight});
    Watched serial = watch(args, {threads(1)});
    ASSERT_EQ(serial.status, 0) << serial.err;
    std::string serial_bytes = readFile(path);
    for (const std::string& env : {threads(64), std::string("PELORIN_THREADS=")}) {
      SCOPED_TRACE(env);
      Watched parallel = watch(args, {env});
      EXPECT_EQ(parallel.status, 0);
      EXPECT_EQ(parallel.err, serial.err);
      EXPECT_TRUE(readFile(path) == serial_bytes) << "the output differs";
      // The workers and the writer, or the serial loop alone.
      bool asked = env == threads(64);
      if (counted && (asked || c.serial_by_default)) {
        EXPECT_LE(parallel.most_threads, asked && c.tasks > 1 ? c.tasks + 1 : 1);
      }
    }
  }
}

}  // namespace
}  // namespace pelorin::e2e
