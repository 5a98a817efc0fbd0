#include "e2e/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelorin::e2e {

// The names libfaketime gives the semaphore and shared memory of process pid.
std::vector<std::string> clockObjectsOf(pid_t pid) {
  std::string id = std::to_string(pid);
  return {"/dev/shm/faketime_shm_" + id, "/dev/shm/sem.faketime_sem_" + id};
}

namespace {

void drain(int fd, std::string& into, bool& open) {
  char chunk[65536];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n > 0) {
    into.append(chunk, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    open = false;
  }
}

// Every process started with a frozen clock; the library names its pair after it.
std::vector<pid_t> frozen_pids;

void unlinkClockObjects(pid_t pid) {
  for (const std::string& path : clockObjectsOf(pid)) unlink(path.c_str());
}

// The clock stands still for this process and whatever it runs: the
// library is preloaded directly, so no wrapper process keeps a pair of its
// own. A pair left by an earlier process with this pid (killed, so it never
// removed it) would make the library refuse to start.
void freezeClock(const std::string& at) {
  unlinkClockObjects(getpid());
  const char* preload = getenv("LD_PRELOAD");
  std::string merged = std::string(PELORIN_FAKETIME_LIB) + (preload && *preload ? std::string(":") + preload : "");
  setenv("LD_PRELOAD", merged.c_str(), 1);
  setenv("FAKETIME", at.c_str(), 1);
  // Descendants share the pair of this process through this variable,
  // which the library sets itself; an inherited one would name another's.
  unsetenv("FAKETIME_SHARED");
  // The preloaded library comes ahead of a sanitizer runtime, which would
  // then refuse to start.
  const char* asan = getenv("ASAN_OPTIONS");
  std::string asan_merged = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", asan_merged.c_str(), 1);
}

void limitTo(int resource, long long value) {
  if (value <= 0) return;
  rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

// The first count of the processors this process may run on.
void keepProcessors(int count) {
  cpu_set_t allowed, kept;
  CPU_ZERO(&kept);
  sched_getaffinity(0, sizeof allowed, &allowed);
  for (int cpu = 0, left = count; cpu < CPU_SETSIZE && left > 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &kept);
    --left;
  }
  sched_setaffinity(0, sizeof kept, &kept);
}

// What exec takes, made in the parent: pointers into words, which outlive them.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Where the program runs: the folder asked for, else the test's own.
std::string cwdOf(const RunOptions& options) { return options.cwd.empty() ? testDir() : options.cwd; }

// In the child: the test's folder, UTC, the clock and the settings asked
// for, then the program. Never returns.
[[noreturn]] void execInChild(std::vector<char*>& argv, const std::string& cwd, const RunOptions& options) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  setenv("TZ", "UTC", 1);
  if (!options.frozen_at.empty()) freezeClock(options.frozen_at);
  for (const std::string& e : options.env) putenv(strdup(e.c_str()));
  limitTo(RLIMIT_FSIZE, options.file_size_limit);
  limitTo(RLIMIT_AS, options.address_space_limit);
  if (options.processors > 0) keepProcessors(options.processors);
  if (options.own_process_group) setpgid(0, 0);
  // Whatever the test program was started with (a background job ignores
  // SIGINT), the program starts as it would from a terminal, and whatever it
  // ignores it must ignore itself.
  for (int sig : {SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
  for (int sig : STOP_SIGNALS) signal(sig, SIG_DFL);
  // A run ended by SIGQUIT or SIGXCPU leaves no core file in the test's folder.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits for the program; returns its exit status, or 128 + the signal, and
// sets *signal to that signal (0 after an exit) when asked.
int reap(pid_t pid, const RunOptions& options, int* signal = nullptr) {
  int status = 0;
  waitpid(pid, &status, 0);
  // The library removes its pair only at a normal exit; a run that was
  // killed, or that exec'd from a process that had loaded it, leaves it.
  if (!options.frozen_at.empty()) {
    unlinkClockObjects(pid);
    frozen_pids.push_back(pid);
  }
  if (signal) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<std::string> clockObjectsLeft() {
  std::vector<std::string> left;
  for (pid_t pid : frozen_pids)
    for (const std::string& path : clockObjectsOf(pid))
      if (access(path.c_str(), F_OK) == 0) left.push_back(path);
  return left;
}

RunResult runProgram(const std::vector<std::string>& args, const RunOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  if (options.stop_signal)
    for (int fd : {out_pipe[1], err_pipe[1]}) fcntl(fd, F_SETPIPE_SZ, 4096);
  std::vector<std::string> words = args;
  std::vector<char*> argv = argvOf(words);
  std::string cwd = cwdOf(options);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (options.close_stdout) close(1);
    execInChild(argv, cwd, options);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t fed = 0;
  bool in_open = true, out_open = true, err_open = true, stopped = false;
  if (options.input.empty()) {
    close(in_pipe[1]);
    in_open = false;
  }
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_open) fds[n++] = {in_pipe[1], POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == out_pipe[0])
        drain(out_pipe[0], result.out, out_open);
      else if (fds[i].fd == err_pipe[0])
        drain(err_pipe[0], result.err, err_open);
      else {
        ssize_t w = write(in_pipe[1], options.input.data() + fed, options.input.size() - fed);
        if (w > 0) fed += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) fed = options.input.size();
        if (fed == options.input.size()) {
          close(in_pipe[1]);
          in_open = false;
        }
      }
    }
    if (options.stop_signal && !stopped && result.out.size() >= options.stop_after_out &&
        result.err.size() >= options.stop_after_err) {
      kill(pid, options.stop_signal);
      stopped = true;
    }
  }
  if (in_open) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  result.status = reap(pid, options, &result.signal);
  return result;
}

RunResult runPelorin(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> full{pelorinPath()};
  full.insert(full.end(), args.begin(), args.end());
  return runProgram(full, options);
}

pid_t startPelorin(const std::vector<std::string>& args, int out_fd, int err_fd, const RunOptions& options) {
  return startProgram(join({pelorinPath()}, args), -1, out_fd, err_fd, options);
}

pid_t startProgram(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd, const RunOptions& options) {
  std::vector<std::string> words = args;
  std::vector<char*> argv = argvOf(words);
  std::string cwd = cwdOf(options);
  pid_t pid = fork();
  if (pid == 0) {
    if (in_fd >= 0) dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    closefrom(3);  // the test's own ends of its pipes among them
    execInChild(argv, cwd, options);
  }
  return pid;
}

int waitFor(pid_t pid, const RunOptions& options, int* signal) { return reap(pid, options, signal); }

namespace {

std::string testDirOf(const testing::TestInfo* info) {
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  for (char& c : name)
    if (c == '/') c = '_';
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/pelorin-e2e-" + std::to_string(getpid()) + "-" + name;
}

// Renders and listings of a whole suite run add up to gigabytes: a test that
// passed takes its folder with it, a failed one leaves it to be looked at.
struct RemoveFoldersOfPassedTests : testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!info.result()->Failed()) {
      std::error_code ignored;
      std::filesystem::remove_all(testDirOf(&info), ignored);
    }
  }
};

const bool folders_cleaned = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RemoveFoldersOfPassedTests);
  return true;
}();

// A stale pair in /dev/shm makes a later process with the same pid fail at
// start-up, so every e2e program fails when it leaves one.
struct NoClockObjectsLeft : testing::Environment {
  void TearDown() override {
    for (const std::string& path : clockObjectsLeft()) ADD_FAILURE() << "left behind: " << path;
  }
};

const testing::Environment* const clock_checked = testing::AddGlobalTestEnvironment(new NoClockObjectsLeft);

}  // namespace

std::string testDir() {
  std::string dir = testDirOf(testing::UnitTest::GetInstance()->current_test_info());
  mkdir(dir.c_str(), 0755);
  return dir;
}

std::string writeFile(const std::string& name, const std::string& content) {
  std::string path = testDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  return all.str();
}

RunResult runProgramOnTerminal(const std::vector<std::string>& args, const TerminalOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  int out_pipe[2];
  if (pipe(out_pipe)) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  // Raw mode: the bytes arrive as written, a newline without a carriage return added.
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, &raw, &size)) ADD_FAILURE() << "openpty: " << std::strerror(errno);
  std::vector<std::string> words = args;
  std::vector<char*> argv = argvOf(words);
  std::string cwd = cwdOf(options.run);

  pid_t pid = fork();
  if (pid == 0) {
    int no_input = open("/dev/null", O_RDONLY);
    dup2(no_input, 0);
    dup2(out_pipe[1], 1);
    dup2(slave, 2);
    for (int fd : {no_input, out_pipe[0], out_pipe[1], master, slave}) close(fd);
    execInChild(argv, cwd, options.run);
  }
  close(out_pipe[1]);
  close(slave);

  RunResult result;
  bool out_open = true, tty_open = true, stopped = false;
  while (out_open || tty_open) {
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (tty_open) fds[n++] = {master, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      // The terminal's side reports EIO once the program's side is closed.
      drain(fds[i].fd, fds[i].fd == master ? result.err : result.out, fds[i].fd == master ? tty_open : out_open);
    }
    if (options.stop_signal && !stopped && result.err.find(options.stop_after) != std::string::npos) {
      kill(pid, options.stop_signal);
      stopped = true;
    }
  }
  close(out_pipe[0]);
  close(master);
  result.status = reap(pid, options.run, &result.signal);
  return result;
}

RunResult runOnTerminal(const std::vector<std::string>& args, const TerminalOptions& options) {
  std::vector<std::string> full{pelorinPath()};
  full.insert(full.end(), args.begin(), args.end());
  return runProgramOnTerminal(full, options);
}

std::string fixture(const std::string& name) { return std::string(PELORIN_FIXTURES) + "/" + name; }
bool exampleHasBed(const std::string& name) {
  std::string text = readFile(std::string(PELORIN_EXAMPLES) + "/" + name);
  // A tone-spec "file:PATH/AMP", not a colon in the prose of a comment.
  for (std::size_t at = text.find(" file:"); at != std::string::npos; at = text.find(" file:", at + 1))
    if (at + 6 < text.size() && !std::isspace(static_cast<unsigned char>(text[at + 6]))) return true;
  return false;
}

std::string example(const std::string& name) {
  std::string path = std::string(PELORIN_EXAMPLES) + "/" + name;
  if (!exampleHasBed(name)) return path;
  std::string text = readFile(path);
  // A session with a bed of its own making: copied into the test's folder,
  // where the command of its comment makes the bed, as a user would.
  std::string copy = testDir() + "/" + name;
  if (exists(copy)) return copy;
  writeFile(name, text);
  std::size_t at = text.find("\n#   sox ");
  EXPECT_NE(at, std::string::npos) << name << " says not how to make its bed";
  if (at == std::string::npos) return copy;
  std::string command = text.substr(at + 5, text.find('\n', at + 1) - at - 5);
  RunOptions in_copy;
  in_copy.cwd = testDir();
  RunResult made = runShell(command, in_copy);
  EXPECT_EQ(made.status, 0) << command << ": " << made.err;
  return copy;
}

std::vector<std::string> bundledExamples() {
  std::vector<std::string> names;
  if (DIR* d = opendir(PELORIN_EXAMPLES)) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".seq") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::string pelorinPath() { return PELORIN_BIN; }

RunOptions frozenAt(const std::string& when) {
  RunOptions options;
  options.frozen_at = when;
  return options;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}

std::string wavBytes(const std::vector<std::int16_t>& stereo, int rate) {
  auto put = [](std::string& to, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) to += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto data = static_cast<std::uint32_t>(2 * stereo.size());
  std::string wav = "RIFF";
  put(wav, data + 36, 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4);
  put(wav, 1, 2);
  put(wav, 2, 2);
  put(wav, static_cast<std::uint32_t>(rate), 4);
  put(wav, static_cast<std::uint32_t>(4 * rate), 4);
  put(wav, 4, 2);
  put(wav, 16, 2);
  wav += "data";
  put(wav, data, 4);
  for (std::int16_t v : stereo) put(wav, static_cast<std::uint16_t>(v), 2);
  return wav;
}

std::vector<std::int16_t> samples16(const std::string& raw) {
  std::vector<std::int16_t> samples(raw.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(le16(raw, 2 * i));
  return samples;
}

std::string soxInfo(const std::string& flag, const std::string& path) {
  RunResult r = runProgram({"sox", "--i", flag, path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string line = r.out.substr(0, r.out.find('\n'));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

RunResult runShell(std::string line, const RunOptions& options) {
  for (std::size_t at; (at = line.find("PELORIN")) != std::string::npos;) line.replace(at, 7, shellWord(pelorinPath()));
  return runProgram({"/bin/sh", "-c", line}, options);
}

bool pelorinIsSanitized() {
  static const bool sanitized = [] {
    std::string libraries = runShell("ldd PELORIN").out;
    return libraries.find("libasan") != std::string::npos || libraries.find("libtsan") != std::string::npos;
  }();
  return sanitized;
}

RunResult runIntoShortReader(const std::vector<std::string>& args, std::size_t bytes) {
  std::string script = "{ \"$@\"; echo $? > status; } | head -c " + std::to_string(bytes);
  RunResult r = runProgram(join({"/bin/sh", "-c", script, "sh", pelorinPath()}, args));
  std::string status = readFile(testDir() + "/status");
  r.status = status.empty() ? -1 : std::stoi(status);
  return r;
}

RunResult runUnprivileged(const std::vector<std::string>& args) {
  std::vector<std::string> full;
  if (getuid() == 0) full = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  full.push_back(pelorinPath());
  return runProgram(join(full, args));
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string usageText() {
  static const std::string text = runPelorin({}).err;
  return text;
}

}  // namespace pelorin::e2e
