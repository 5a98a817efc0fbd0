#include "output/destination.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cache_line.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/standard_fds.h"
#include "core/stop_signals.h"
#include "output/block_size.h"

namespace pelorin {

int out_blen = 0;
int out_bsiz = 0;
int out_bps = 0;
std::int16_t* out_buf = nullptr;
int out_buf_ms = 0;
int out_buf_lo = 0;
int out_fd = 0;
// Written with every block by the thread that writes, read by no worker of a
// parallel render: each starts a cache line, away from the option values and
// block sizes that the workers read.
alignas(CACHE_LINE) long long byte_count = -1;
alignas(CACHE_LINE) std::atomic<long long> out_written{0};

namespace {
// Into a pipe the bytes go a page at a time: the reader then takes them while
// they are still in the processor's cache. One hour of eight voices through
// -O | cat on the workers (bench/run.sh, section 8, on 15 busy cores) took
// 0.30 s in writes of 4 KiB against 0.52 s in 16 KiB and 0.8 s in the task's
// 256 KiB at once.
constexpr std::size_t PIPE_PIECE = 4096;

// The -o file: its descriptor, and the name of the file this run made for
// it, if it did. The name is read by a stop signal's handler: it is set
// while the stop signals wait, and is a fixed buffer that no allocation moves.
struct OutputFile {
  int fd = -1;
  bool pipe = false;  // out_fd is a pipe or a FIFO
  std::atomic<bool> created{false};
  char created_path[PATH_MAX] = {};
};
OutputFile file;
static_assert(std::atomic<bool>::is_always_lock_free, "a stop signal's handler reads whether the file was created");

void noteCreated(const char* path) {
  if (std::strlen(path) >= sizeof file.created_path) return;  // not removed, rather than the wrong one
  std::strcpy(file.created_path, path);
  file.created = true;
}

// A symbolic link to nothing: opening it creates the link's target.
bool isDanglingLink(const char* name) {
  struct stat st {};
  return stat(name, &st) != 0 && errno == ENOENT && lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// A new name stands for nothing yet, so this open cannot wait as one of a
// FIFO would; the hold that it may start is over at once when the file was
// there before.
int openCreating(bool hold_stops) {
  if (hold_stops) holdStopSignals();
  int fd = open(opt_o, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    noteCreated(opt_o);
    return fd;
  }
  int open_error = errno;
  releaseStopSignals();
  errno = open_error;
  if (errno != EEXIST) return fd;
  bool dangling = isDanglingLink(opt_o);
  fd = open(opt_o, O_WRONLY | O_CREAT, 0666);
  if (fd >= 0 && dangling) {
    // The link's target is new: its name, now that it exists.
    if (char* target = realpath(opt_o, nullptr)) {
      noteCreated(target);
      std::free(target);
    }
  }
  return fd;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

void sizeBlock() {
  const BlockSize& size = runBlock();
  out_blen = size.blen;
  out_bsiz = out_mode == 0 ? out_blen : 2 * out_blen;
  out_bps = out_mode == 0 ? 2 : 4;
  out_buf = static_cast<std::int16_t*>(CAlloc(sizeof(std::int16_t) * out_blen));
  out_buf_ms = size.ms;
  out_buf_lo = size.lo;
}

void openOutputFile(bool hold_stops) {
  file.fd = openCreating(hold_stops);
  if (file.fd < 0) {
    int open_error = errno;
    error("Can't open \"%s\", errno %d%s", shownText(opt_o).c_str(), open_error, reasonLine(open_error).c_str());
  }
  out_fd = file.fd;
  file.pipe = outputIsPipe();
}

void openStandardOutput() {
  // Raw audio on a terminal garbles it, and its bytes can drive it like
  // escape sequences: refused before anything is written.
  if (!closed_at_start.out && isatty(1))
    error(
        "Standard output is a terminal: raw audio would garble it.\n"
        "Pipe -O into a player, use -o FILE to write a file, or leave out -O to play it.");
  // Audio that would go into the /dev/null standing in for a closed
  // standard output fails at its first write, as on the closed descriptor.
  out_fd = closed_at_start.out ? -1 : 1;
  file.pipe = outputIsPipe();
}

bool outputCreated() { return file.created; }

// A file that is empty already is left alone: on some file systems (ext4) a
// truncation marks the file to be flushed to the disk when it is closed, which
// for a new file costs a long wait at the end of the run for nothing.
bool emptyOutputFile() {
  struct stat st {};
  return file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
         ftruncate(file.fd, 0) == 0;
}

// Only async-signal-safe calls: fstat, lstat, unlink.
void discardCreatedOutput() {
  // Only the file this run made, and only while the name still stands for it.
  struct stat opened {};
  struct stat named {};
  if (file.created && fstat(file.fd, &opened) == 0 && lstat(file.created_path, &named) == 0 && sameFile(opened, named))
    unlink(file.created_path);
  file.created = false;
}

bool removeOutputFile() {
  struct stat opened {};
  if (file.fd < 0 || fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  bool replaced = !file.created;
  int emptied = ftruncate(file.fd, 0);
  (void)emptied;  // an empty file is no worse than a removed one
  std::string path = file.created_path;
  if (replaced) {
    char* resolved = realpath(opt_o, nullptr);
    path = resolved ? resolved : "";
    std::free(resolved);
  }
  struct stat named {};
  if (!path.empty() && lstat(path.c_str(), &named) == 0 && sameFile(named, opened)) unlink(path.c_str());
  file.created = false;
  return replaced;
}

bool outputIsFile(dev_t dev, ino_t ino) {
  struct stat st {};
  bool found = opt_O ? !closed_at_start.out && fstat(1, &st) == 0 : opt_o && stat(opt_o, &st) == 0;
  return found && st.st_dev == dev && st.st_ino == ino;
}

bool outputIsFileOrNull() {
  struct stat out {};
  struct stat null {};
  if (fstat(out_fd, &out) != 0) return false;
  if (S_ISREG(out.st_mode)) return true;
  return S_ISCHR(out.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev;
}

bool outputIsPipe() {
  struct stat out {};
  return out_fd >= 0 && fstat(out_fd, &out) == 0 && S_ISFIFO(out.st_mode);
}

bool writeRaw(const void* data, int len) {
  const char* at = static_cast<const char*>(data);
  while (len > 0) {
    auto piece = static_cast<std::size_t>(len);
    if (file.pipe) piece = std::min(piece, PIPE_PIECE);
    ssize_t done = write(out_fd, at, piece);
    if (done < 0 && errno == EINTR) {
      if (stopTaken() != 0) return true;
      continue;
    }
    if (done < 0) return false;
    out_written += done;
    at += done;
    len -= static_cast<int>(done);
  }
  return true;
}

void resetDestination() {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.pipe = false;
  file.created = false;
  file.created_path[0] = 0;
  out_written = 0;
  out_fd = 0;
  byte_count = -1;
  std::free(out_buf);
  out_buf = nullptr;
  out_blen = out_bsiz = out_bps = 0;
  out_buf_ms = out_buf_lo = 0;
}

}  // namespace pelorin
