#include "output/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cache_line.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/standard_fds.h"
#include "core/stop_signals.h"
#include "output/block_size.h"
#include "output/device.h"
#include "output/encoder.h"
#include "output/gather.h"
#include "output/wav_header.h"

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
bool out_pipe = false;         // out_fd is a pipe or a FIFO
int out_file = -1;             // the descriptor of the -o file, when one was opened
std::string out_created_path;  // the file this run created for -o, if it did

// A symbolic link to nothing: opening it creates the link's target.
bool isDanglingLink(const char* name) {
  struct stat st {};
  return stat(name, &st) != 0 && errno == ENOENT && lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// A WAV file is emptied only once its header is known to fit, an encoded file
// once the encoder has taken its first frames (emptyOutputFile); a file this
// run created is removed when they do not (discardCreatedOutput), so that a
// refused start leaves things as they were.
//
// A WAV file made here is no WAV until writeWAV has written its header, so the
// stop signals wait from its creation until then. The name stands for
// nothing yet, so this open cannot wait as one of a FIFO would. (An encoded
// file is taken care of by its encoder, which keeps a stop from finding it
// half made.)
int openRecordingCreation() {
  if (opt_W) holdStopSignals();
  int fd = open(opt_o, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    out_created_path = opt_o;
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
      out_created_path = target;
      std::free(target);
    }
  }
  return fd;
}

// Raw audio on a terminal garbles it, and its bytes can drive it like
// escape sequences: refused before anything is written.
void refuseTerminalOutput() {
  if (!closed_at_start.out && isatty(1))
    error(
        "Standard output is a terminal: raw audio would garble it.\n"
        "Pipe -O into a player, use -o FILE to write a file, or leave out -O to play it.");
}

void openOutput() {
  if (opt_O) {
    refuseTerminalOutput();
    // Audio that would go into the /dev/null standing in for a closed
    // standard output fails at its first write, as on the closed descriptor.
    out_fd = closed_at_start.out ? -1 : 1;
    return;
  }
  if (!opt_o) {
    if (!deviceBuilt())
      error(
          "Direct output to soundcard not supported on this platform.\n"
          "Use -o or -O to write raw data, or -Wo or -WO to write a WAV file.");
    out_fd = -1;
    openDevice(out_rate, out_mode == 0 ? 8 : 16);
    return;
  }
  out_file =
      opt_W || runEncodedFormat() != ENCODED_NONE ? openRecordingCreation() : open(opt_o, O_WRONLY | O_CREAT, 0666);
  if (out_file < 0) {
    int open_error = errno;
    error("Can't open \"%s\", errno %d%s", shownText(opt_o).c_str(), open_error, reasonLine(open_error).c_str());
  }
  out_fd = out_file;
}

// Messages written to the file that is also the output would land in the
// audio, or the audio on them. Quiet, only a fatal message can reach standard
// error, and it ends the run.
void refuseStandardErrorAsOutput() {
  struct stat err {};
  if (opt_Q || fstat(2, &err) != 0 || !S_ISREG(err.st_mode)) return;
  if (outputIsFile(err.st_dev, err.st_ino))
    error("Output file \"%s\" is standard error", opt_O ? "-" : shownText(opt_o).c_str());
}

// The encoder takes the frames from the first; a start it refuses leaves no
// file that this run made.
void startEncoding() {
  if (const char* reason = startEncoder()) {
    discardCreatedOutput();
    error("Can't encode \"%s\": %s", shownText(opt_o).c_str(), reason);
  }
}

// After a failed write into an encoded file: the unfinished file goes, emptied
// first, as long as the name still stands for it. True when it had replaced a
// file that was there before, whose contents are gone with it.
bool removeEncodedFile() {
  struct stat opened {};
  if (out_file < 0 || fstat(out_file, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  bool replaced = out_created_path.empty();
  int emptied = ftruncate(out_file, 0);
  (void)emptied;  // an empty file is no worse than a removed one
  std::string path = out_created_path;
  if (replaced) {
    char* resolved = realpath(opt_o, nullptr);
    path = resolved ? resolved : "";
    std::free(resolved);
  }
  struct stat named {};
  if (!path.empty() && lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino)
    unlink(path.c_str());
  out_created_path.clear();
  return replaced;
}
}  // namespace

bool outputIsFile(dev_t dev, ino_t ino) {
  struct stat st {};
  bool found = opt_O ? !closed_at_start.out && fstat(1, &st) == 0 : opt_o && stat(opt_o, &st) == 0;
  return found && st.st_dev == dev && st.st_ino == ino;
}

void sizeBlock() {
  const BlockSize& size = runBlock();
  out_blen = size.blen;
  out_bsiz = out_mode == 0 ? out_blen : 2 * out_blen;
  out_bps = out_mode == 0 ? 2 : 4;
  out_buf = static_cast<std::int16_t*>(CAlloc(sizeof(std::int16_t) * out_blen));
  out_buf_ms = size.ms;
  out_buf_lo = size.lo;
}

void setup_device() {
  refuseStandardErrorAsOutput();
  openOutput();
  out_pipe = outputIsPipe();
  bool encoded = runEncodedFormat() != ENCODED_NONE;
  if (!encoded) startGathering();
  sizeBlock();
  // Emptied only now that the start cannot fail; a WAV once its length fits,
  // an encoded file once its first frames are encoded.
  if (encoded)
    startEncoding();
  else if (!opt_W)
    emptyOutputFile();
  if (opt_Q) return;
  if (playingOnDevice())
    std::fprintf(stderr, "Playing %d-bit audio at %d Hz on sound device \"%s\"\n", out_mode == 0 ? 8 : 16, out_rate,
                 shownText(deviceName()).c_str());
  else if (encoded)
    std::fprintf(stderr, "Outputting %s\n", encoderDescription());
  else if (!opt_W)
    std::fprintf(stderr, "Outputting %d-bit raw audio data at %d Hz with %d-sample blocks, %d ms per block\n",
                 out_mode == 0 ? 8 : 16, out_rate, out_blen / 2, out_buf_ms);
}

// A file that is empty already is left alone: on some file systems (ext4) a
// truncation marks the file to be flushed to the disk when it is closed, which
// for a new file costs a long wait at the end of the run for nothing.
void emptyOutputFile() {
  struct stat st {};
  if (out_file >= 0 && fstat(out_file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      ftruncate(out_file, 0) != 0)
    outputFailed();
}

void discardCreatedOutput() {
  // Only the file this run made, and only while the name still stands for it.
  struct stat opened {};
  struct stat named {};
  const char* path = out_created_path.c_str();
  if (!out_created_path.empty() && fstat(out_file, &opened) == 0 && lstat(path, &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
    unlink(path);
  out_created_path.clear();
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

void writeOut(const void* data, int len) {
  if (gathering())
    gatherOut(static_cast<const char*>(data), len);
  else
    writeDirect(data, len);
}

void writeDirect(const void* data, int len) {
  if (playingOnDevice()) {
    playOnDevice(data, len, byte_count);
    out_written += len;
    return;
  }
  if (encoding()) {
    encodeBytes(data, len);  // which counts what reaches the file
    return;
  }
  const char* at = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t done = write(
        out_fd, at,
        out_pipe ? std::min<std::size_t>(static_cast<std::size_t>(len), PIPE_PIECE) : static_cast<std::size_t>(len));
    if (done < 0) outputFailed();
    out_written += done;
    at += done;
    len -= static_cast<int>(done);
  }
}

void endOutput() {
  flushOutput();
  finishEncoder();
  if (playingOnDevice()) drainDevice();
}

bool outputTakesStop(int sig) {
  if (encoderTakesStop(sig)) return true;
  // Stopped before the encoder took its first frames: an existing file is as
  // it was, and one this run created goes.
  if (encoderHoldsFile()) discardCreatedOutput();
  return deviceTakesStop(sig);
}

bool outputTakesPause() { return deviceTakesPause(); }

void outputContinues() { deviceContinues(); }

void outputFailed() {
  fixWavSizes();
  if (encoding() && !encoderHoldsFile() && removeEncodedFile())
    error("Output error\nThe unfinished \"%s\" is removed: the file it replaced is gone", shownText(opt_o).c_str());
  if (encoding()) discardCreatedOutput();
  error("Output error");
}

void resetOutput() {
  releaseStopSignals();
  resetEncoder();
  resetGather();
  resetDevice();
  if (out_file >= 0) close(out_file);
  out_file = -1;
  out_pipe = false;
  out_created_path.clear();
  out_written = 0;
  std::free(out_buf);
  out_buf = nullptr;
  out_blen = out_bsiz = out_bps = 0;
  out_buf_ms = out_buf_lo = 0;
  out_fd = 0;
  byte_count = -1;
}

}  // namespace pelorin
