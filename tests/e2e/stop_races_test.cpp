// Stop signals at any instant of an encoded file's life: at its creation,
// while the encoder's first bytes go to it, while it is closed, and a second
// signal on the heels of the first. Whatever the instant, what is left is no
// file, the file that was there before, or a file that reads to its end as
// long as its header says. Many runs at once, each at an instant of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"

#if PELORIN_ENCODES
#include <sndfile.h>
#endif

namespace pelorin::e2e {
namespace {

#if PELORIN_ENCODES

const char* const ENDINGS[] = {".flac", ".ogg", ".oga", ".opus", ".mp3"};

// Runs body(i) for i below count on workers threads at once.
template <class Body>
void inParallel(int count, int workers, Body body) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) body(i);
    });
  for (std::thread& t : threads) t.join();
}

// Whether the file reads to its end through libsndfile, as many frames as its
// header states, with no error; "" when it does, else why not.
std::string whyUnreadable(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return "libsndfile cannot open it";
  std::vector<short> chunk(8192);
  long long read = 0;
  for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;) read += n;
  int error = sf_error(file);
  sf_close(file);
  if (error != 0) return "an error while reading";
  if (read != info.frames) return "read " + std::to_string(read) + " of the " + std::to_string(info.frames) + " stated";
  return "";
}

void sleepUs(long us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// Waits until the file exists; false after 30 s (a sanitizing build that
// starts beside a whole suite can take seconds to get there).
bool appears(const std::string& path) {
  struct stat st {};
  for (int i = 0; i < 300000; ++i) {
    if (lstat(path.c_str(), &st) == 0) return true;
    sleepUs(100);
  }
  return false;
}

// 1,000 runs, each stopped within 10 ms of the creation of its encoded file:
// none leaves an empty file; each that is left reads to its end.
TEST(StopRaces, AnEarlyStopLeavesNoEmptyFile) {
  std::mutex lock;
  std::vector<std::string> faults;
  inParallel(1000, 8, [&](int i) {
    std::mt19937 random(static_cast<unsigned>(i));
    std::string name = "early" + std::to_string(i) + ENDINGS[i % 5];
    std::string path = testDir() + "/" + name;
    int null = open("/dev/null", O_WRONLY);
    pid_t pid = startPelorin({"-Q", "-S", "-L", "01:00:00", "-o", name, "-i", "200+10/20", "pink/20"}, null, null);
    close(null);
    bool created = appears(path);
    sleepUs(std::uniform_int_distribution<long>(0, 10000)(random));
    kill(pid, SIGTERM);
    int status = waitFor(pid);
    struct stat st {};
    std::string fault;
    if (!created) fault = "never created";
    if (status != 128 + SIGTERM) fault = "status " + std::to_string(status);
    if (lstat(path.c_str(), &st) == 0) {
      if (st.st_size == 0)
        fault = "left empty";
      else if (std::string why = whyUnreadable(path); !why.empty())
        fault = why;
    }
    std::remove(path.c_str());
    if (!fault.empty()) {
      std::lock_guard hold(lock);
      faults.push_back(name + ": " + fault);
    }
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

// A stop at a random instant of a short run, into a file that was there
// before: while the held bytes go to the file, while it is closed at the end,
// or meanwhile. Each run leaves the old file as it was or a new one that
// reads to its end; none leaves it empty or unfinished.
TEST(StopRaces, AStopAtAnyInstantLeavesTheOldFileOrAFinishedOne) {
  std::mutex lock;
  std::vector<std::string> faults;
  int finished = 0, kept = 0;
  inParallel(400, 8, [&](int i) {
    std::mt19937 random(static_cast<unsigned>(i) + 7u);
    std::string name = "any" + std::to_string(i) + ENDINGS[i % 5];
    std::string path = testDir() + "/" + name;
    writeFile(name, "the old file");
    int null = open("/dev/null", O_WRONLY);
    pid_t pid = startPelorin({"-Q", "-S", "-L", "00:00:02", "-o", name, "-i", "200+10/20", "pink/20"}, null, null);
    close(null);
    sleepUs(std::uniform_int_distribution<long>(0, 60000)(random));
    kill(pid, SIGTERM);
    int status = waitFor(pid);
    std::string fault;
    std::string bytes = readFile(path);
    bool old = bytes == "the old file";
    if (status != 0 && status != 128 + SIGTERM) fault = "status " + std::to_string(status);
    if (!old) {
      if (std::string why = whyUnreadable(path); !why.empty()) fault = why;
    }
    std::remove(path.c_str());
    std::lock_guard hold(lock);
    if (!fault.empty()) faults.push_back(name + ": " + fault);
    ++(old ? kept : finished);
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  EXPECT_GT(finished, 0);
}

// Two stop signals within 2 ms of each other, in the middle of a run or near
// its end: the file is finished once, and its header is true (flac -t passes
// a FLAC; every file reads to its end as long as it says).
TEST(StopRaces, ASecondSignalLeavesNoUnfinishedHeader) {
  std::mutex lock;
  std::vector<std::string> faults;
  inParallel(120, 8, [&](int i) {
    std::mt19937 random(static_cast<unsigned>(i) + 99u);
    std::string ending = i % 2 == 0 ? ".flac" : ENDINGS[(i / 2) % 5];
    std::string name = "twice" + std::to_string(i) + ending;
    std::string path = testDir() + "/" + name;
    int null = open("/dev/null", O_WRONLY);
    pid_t pid = startPelorin({"-Q", "-S", "-L", "00:10:00", "-o", name, "-i", "200+10/20", "pink/20"}, null, null);
    close(null);
    appears(path);
    sleepUs(std::uniform_int_distribution<long>(5000, 80000)(random));
    kill(pid, SIGTERM);
    sleepUs(std::uniform_int_distribution<long>(0, 2000)(random));
    kill(pid, SIGINT);
    int status = waitFor(pid);
    std::string fault;
    if (status != 128 + SIGTERM && status != 128 + SIGINT) fault = "status " + std::to_string(status);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (std::string why = whyUnreadable(path); !why.empty()) fault = why;
      if (ending == ".flac") {
        RunResult checked = runProgram({"flac", "-t", "-s", path});
        if (checked.status != 0) fault = "flac -t: " + checked.err;
      }
    }
    std::remove(path.c_str());
    if (!fault.empty()) {
      std::lock_guard hold(lock);
      faults.push_back(name + ": " + fault);
    }
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

// The first bytes of an encoded file replace what was there: the stop
// signals are held while they are written (seen by a write that a preloaded
// probe watches), so that a stop finds the old file or a new one with its
// header, never an emptied one with part of a header.
TEST(StopRaces, TheStopsWaitWhileTheHeldBytesGoToTheFile) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "the probe comes ahead of a sanitizer's runtime";
  for (const char* ending : ENDINGS) {
    SCOPED_TRACE(ending);
    std::string name = std::string("held") + ending;
    writeFile(name, "the old file");
    std::string notes = testDir() + "/notes";
    std::remove(notes.c_str());
    RunOptions probed;
    probed.env = {std::string("LD_PRELOAD=") + PELORIN_WRITE_PROBE_LIB, "PELORIN_WRITE_PROBE=" + notes};
    RunResult r = runPelorin({"-Q", "-S", "-L", "00:00:02", "-o", name, "-i", "200+10/20"}, probed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(notes).substr(0, 5), "held\n");
  }
}

#endif  // PELORIN_ENCODES

}  // namespace
}  // namespace pelorin::e2e
