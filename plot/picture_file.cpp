#include "plot/picture_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/standard_fds.h"
#include "core/stop_signals.h"
#include "display/terminal.h"

namespace pelorin {

char plot_temp[PATH_MAX];
volatile std::sig_atomic_t plot_temp_made = 0;

namespace {

// Symbolic links followed at most, as the system does before ELOOP.
constexpr int LINKS_MAX = 40;

std::string picture_target;        // the file a finished picture replaces; empty when written in place
std::FILE* picture_out = nullptr;  // standard output, or an -o file that is no regular file

// The signals that end the run with the temporary file standing: the stop
// signals, and SIGPIPE, which a write onto a pipe whose reader has gone
// raises, and which anyone may send from outside.
void addPlotStops(sigset_t& set) {
  addStopSignals(set);
  sigaddset(&set, SIGPIPE);
}

// Only async-signal-safe calls: unlink, and the end by the signal.
void onStopSignal(int sig) {
  if (plot_temp_made) unlink(plot_temp);
  endBySignal(sig);
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing to a name that leads to nothing would create: the
// name itself, or the end of its chain of symbolic links.
std::string targetOf(const char* name) {
  std::string at = name;
  struct stat st {};
  for (int hops = 0; hops < LINKS_MAX && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    char link[PATH_MAX];
    ssize_t len = readlink(at.c_str(), link, sizeof link - 1);
    if (len < 0) break;
    link[len] = 0;
    at = link[0] == '/' ? std::string(link) : folderOf(at) + "/" + link;
  }
  return at;
}

// The file an existing name leads to, with every link resolved.
std::string resolvedPath(const char* name) {
  char* resolved = realpath(name, nullptr);
  std::string path = resolved ? resolved : name;
  std::free(resolved);
  return path;
}

// The mode a new file would get, or the mode of the file it replaces.
mode_t modeFor(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A temporary file in the target's folder, so that putting it in place is a
// rename within one file system. The stop signals wait while it is made and
// recorded, so that none leaves it behind unrecorded.
int makeTemp(const std::string& target) {
  std::string name = folderOf(target) + "/.pelorin-plot.XXXXXX";
  if (name.size() >= sizeof plot_temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sigset_t stops, before;
  sigemptyset(&stops);
  addPlotStops(stops);
  sigprocmask(SIG_BLOCK, &stops, &before);
  std::memcpy(plot_temp, name.c_str(), name.size() + 1);
  int fd = mkstemp(plot_temp);
  if (fd >= 0) plot_temp_made = 1;
  int saved = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return fd;
}

bool writeAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void writeStream(const std::string& svg) {
  // What stands on a standard output closed at start-up is /dev/null: the
  // picture would go nowhere.
  if (picture_out == stdout && closed_at_start.out) error("Output error");
  bool written = std::fwrite(svg.data(), 1, svg.size(), picture_out) == svg.size();
  written = std::fflush(picture_out) == 0 && written;
  if (picture_out != stdout) written = std::fclose(picture_out) == 0 && written;
  picture_out = nullptr;
  if (!written) error("Output error");
}

void writeReplacing(const std::string& svg) {
  int fd = open(plot_temp, O_WRONLY);
  bool written = fd >= 0 && fchmod(fd, modeFor(picture_target)) == 0 && writeAll(fd, svg);
  written = fd >= 0 && close(fd) == 0 && written;
  if (!written || rename(plot_temp, picture_target.c_str()) != 0) error("Output error");
  plot_temp_made = 0;
}

// errno tells why; a terminal is shown the reason too.
[[noreturn]] void cantOpen(const char* name) {
  int open_error = errno;
  error("Can't open \"%s\", errno %d%s", shownText(name).c_str(), open_error, reasonLine(open_error).c_str());
}
}  // namespace

void installPlotSignals() {
  signal(SIGXFSZ, SIG_IGN);
  handleStopSignals(onStopSignal);
  // SIGPIPE as the stop signals are taken: only at its default action, and it
  // still ends the process as SIGPIPE.
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction pipe_stop {};
    pipe_stop.sa_handler = onStopSignal;
    sigemptyset(&pipe_stop.sa_mask);
    addPlotStops(pipe_stop.sa_mask);
    sigaction(SIGPIPE, &pipe_stop, nullptr);
  }
}

void openPicture(const char* out_name) {
  picture_out = stdout;
  // An SVG's text on a terminal fills the screen and may drive it: refused
  // before anything is written, as pelorin refuses raw audio there.
  if (!out_name && !closed_at_start.out && isatty(1))
    error(
        "Standard output is a terminal: the SVG picture would fill it with text.\n"
        "Use -o FILE to write it to a file, or pipe it on.");
  if (!out_name) return;
  // The name itself decides: /dev/stdout on a pipe leads through links to no
  // file of that name.
  struct stat st {};
  bool exists = stat(out_name, &st) == 0;
  bool replaceable = exists ? S_ISREG(st.st_mode) : errno == ENOENT;
  if (replaceable) {
    std::string target = exists ? resolvedPath(out_name) : targetOf(out_name);
    // A file the user may not write stays as it is, as it would if opened.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) cantOpen(out_name);
    picture_out = nullptr;
    int fd = makeTemp(target);
    if (fd < 0) cantOpen(out_name);
    close(fd);
    picture_target = target;
    return;
  }
  picture_out = std::fopen(out_name, "wb");
  if (!picture_out) cantOpen(out_name);
}

void writePicture(const std::string& svg) {
  if (picture_out)
    writeStream(svg);
  else
    writeReplacing(svg);
}

void discardPicture() {
  if (plot_temp_made) unlink(plot_temp);
  plot_temp_made = 0;
  if (picture_out && picture_out != stdout) std::fclose(picture_out);
  picture_out = nullptr;
  picture_target.clear();
}

}  // namespace pelorin
