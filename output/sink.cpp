#include "output/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "core/settings.h"
#include "output/block_size.h"
#include "display/terminal.h"

namespace pelorin {

int out_rate = 44100;
int out_mode = 1;
int out_blen = 0;
int out_bsiz = 0;
int out_bps = 0;
std::int16_t* out_buf = nullptr;
int out_buf_ms = 0;
int out_buf_lo = 0;
int out_fd = 0;
long long byte_count = -1;

namespace {
int out_file = -1;  // the descriptor of the -o file, when one was opened

void openOutput() {
  if (opt_O) {
    out_fd = 1;
    return;
  }
  if (!opt_o)
    error("Direct output to soundcard not supported on this platform.\n"
          "Use -o or -O to write raw data, or -Wo or -WO to write a WAV file.");
  // A WAV file is emptied only once its header is known to fit (emptyOutputFile),
  // so that a refused length leaves an existing file as it was.
  int flags = O_WRONLY | O_CREAT | (opt_W ? 0 : O_TRUNC);
  out_file = open(opt_o, flags, 0666);
  if (out_file < 0) error("Can't open \"%s\", errno %d", shownText(opt_o).c_str(), errno);
  out_fd = out_file;
}
}  // namespace

void sizeBlock() {
  BlockSize size = blockSizing(out_rate);
  out_blen = size.blen;
  out_bsiz = out_mode == 0 ? out_blen : 2 * out_blen;
  out_bps = out_mode == 0 ? 2 : 4;
  out_buf = static_cast<std::int16_t*>(CAlloc(sizeof(std::int16_t) * out_blen));
  out_buf_ms = size.ms;
  out_buf_lo = size.lo;
}

void setup_device() {
  openOutput();
  sizeBlock();
  if (!opt_Q && !opt_W)
    std::fprintf(stderr, "Outputting %d-bit raw audio data at %d Hz with %d-sample blocks, %d ms per block\n",
                 out_mode == 0 ? 8 : 16, out_rate, out_blen / 2, out_buf_ms);
}

void emptyOutputFile() {
  struct stat st {};
  if (out_file >= 0 && fstat(out_file, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(out_file, 0) != 0)
    error("Output error");
}

void writeOut(const void* data, int len) {
  const char* at = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t done = write(out_fd, at, static_cast<std::size_t>(len));
    if (done < 0) error("Output error");
    at += done;
    len -= static_cast<int>(done);
  }
}

void resetOutput() {
  if (out_file >= 0) close(out_file);
  out_file = -1;
  std::free(out_buf);
  out_buf = nullptr;
  out_rate = 44100;
  out_mode = 1;
  out_blen = out_bsiz = out_bps = 0;
  out_buf_ms = out_buf_lo = 0;
  out_fd = 0;
  byte_count = -1;
}

}  // namespace pelorin
