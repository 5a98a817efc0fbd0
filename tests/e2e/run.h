// Runs the built pelorin binary as a user would, and captures what it says.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  int signal = 0;   // the signal that ended it; 0 when it exited, whatever its status
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string input;                  // bytes fed to standard input
  std::string frozen_at;              // with a value, the clock stands still there ("2026-12-22 23:00:00[.mmm]"),
                                      // through libfaketime preloaded into the program and its descendants
  std::string cwd;                    // working directory; the test's own temporary folder when empty
  bool close_stdout = false;          // start with standard output closed
  std::vector<std::string> env;       // extra NAME=value settings
  long long file_size_limit = 0;      // with a value, the largest file the program may write (RLIMIT_FSIZE)
  long long address_space_limit = 0;  // with a value, the most address space it may use (RLIMIT_AS)
  int processors = 0;                 // with a value, it runs on that many of the processors the test may run on
  bool own_process_group = false;     // it leads a process group of its own, as a job that a shell with job
                                      // control starts: then SIGTSTP may pause it
  // With a signal, it is sent once standard output has received stop_after_out
  // bytes and standard error stop_after_err bytes. Both pipes are then a page
  // long, so that when the signal goes the program has written at most two
  // pages more to either: a run that has more to say is still running.
  int stop_signal = 0;
  std::size_t stop_after_out = 0;
  std::size_t stop_after_err = 0;
};

// The signals that stop a run from outside: a key, kill, a timer, a CPU-time limit.
inline constexpr int STOP_SIGNALS[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

// Runs pelorin with args, under TZ=UTC, and waits for it. It starts with
// SIGPIPE, SIGXFSZ and the stop signals at their default actions, as from a
// terminal, and without core files.
RunResult runPelorin(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs any program the same way (for sox and friends); args[0] is the program.
RunResult runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts pelorin with args as runPelorin does (the test's folder, UTC, the
// clock, the settings and limits of options), its standard output and
// standard error on out_fd and err_fd, and returns its pid at once, for a test
// that watches the run as it goes. waitFor reaps it.
pid_t startPelorin(const std::vector<std::string>& args, int out_fd, int err_fd, const RunOptions& options = {});

// Starts any program the same way; args[0] is the program. Its standard input
// is in_fd, or the test's own when in_fd is -1.
pid_t startProgram(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd,
                   const RunOptions& options = {});

// Waits for a program that startPelorin or startProgram started: its exit
// status, or 128 + the signal. With signal, *signal is the signal that ended
// it, 0 when it exited (an exit with status 128 + n is no death by n).
int waitFor(pid_t pid, const RunOptions& options = {}, int* signal = nullptr);

// The /dev/shm objects libfaketime names after process pid.
std::vector<std::string> clockObjectsOf(pid_t pid);

// Those objects, still present, of every process this test program started
// with a frozen clock. Each is removed when its process is reaped, so this
// stays empty; every e2e program checks it before it exits.
std::vector<std::string> clockObjectsLeft();

struct TerminalOptions {
  RunOptions run;
  int columns = 80;     // the terminal's width
  int stop_signal = 0;  // with a value, sent once the terminal has received stop_after
  std::string stop_after;
};

// Runs pelorin with standard error on a pseudo-terminal of the given width,
// standard input and output on pipes as runPelorin does. err holds every byte
// the terminal received, as the program wrote it (no output processing).
RunResult runOnTerminal(const std::vector<std::string>& args, const TerminalOptions& options = {});

// The same for any program; args[0] is the program.
RunResult runProgramOnTerminal(const std::vector<std::string>& args, const TerminalOptions& options = {});

// A fresh temporary folder for the running test, created on first use.
std::string testDir();

// Writes content to name inside testDir() and returns the path.
std::string writeFile(const std::string& name, const std::string& content);

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);

// The path of a fixture file or a bundled example. An example that plays a
// sound file of its own making (its comment gives the sox command) is copied
// into the test's folder, and the bed made there by that command.
std::string fixture(const std::string& name);
std::string example(const std::string& name);

// Whether the bundled example plays a sound file (a tone-spec "file:"), which
// a build without sound files refuses.
bool exampleHasBed(const std::string& name);

// The file names of the bundled examples, sorted.
std::vector<std::string> bundledExamples();

// The path of the built binary.
std::string pelorinPath();

// Run options with the clock frozen at when ("2026-12-22 23:00:00[.mmm]").
RunOptions frozenAt(const std::string& when);

// Little-endian fields of a WAV header, or of any byte string.
std::uint32_t le32(const std::string& bytes, std::size_t at);
std::uint16_t le16(const std::string& bytes, std::size_t at);

// The bytes of a 16-bit stereo WAV file holding the samples at rate, for a
// bed that a test makes without a sound library.
std::string wavBytes(const std::vector<std::int16_t>& stereo, int rate);

// The 16-bit little-endian samples of raw output, both channels interleaved.
std::vector<std::int16_t> samples16(const std::string& raw);

// What `sox --i flag path` says, without its line end; fails the test when
// sox cannot read the file.
std::string soxInfo(const std::string& flag, const std::string& path);

// a followed by b.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b);

// word quoted for a shell command line.
std::string shellWord(const std::string& word);

// Runs a /bin/sh command line in which "PELORIN" stands for the built binary.
RunResult runShell(std::string line, const RunOptions& options = {});

// Whether the built binary carries a sanitizer, which reserves far more
// address space than any limit a test sets.
bool pelorinIsSanitized();

// Runs pelorin with args into a pipe whose reader takes only the first bytes
// and then leaves; status is pelorin's own, out the bytes the reader got.
RunResult runIntoShortReader(const std::vector<std::string>& args, std::size_t bytes);

// Runs pelorin as an unprivileged user where the tests run as root, so that
// file permissions count.
RunResult runUnprivileged(const std::vector<std::string>& args);

// Whether anything exists at path.
bool exists(const std::string& path);

// The usage text, as pelorin prints it when run without arguments.
std::string usageText();

}  // namespace pelorin::e2e
