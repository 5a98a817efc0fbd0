#include "output/wav_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/settings.h"
#include "core/stop_signals.h"
#include "output/destination.h"
#include "output/gather.h"
#include "output/raw_output.h"

namespace pelorin {

namespace {
constexpr long long WAV_SIZE_MAX = 0xFFFFFFFFLL;

void put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}

// Where the header of a WAV in a regular file was written: its offset in the
// file, and out_written just before it. Fixed before the first sample; the
// flag is set last, so the fix-up sees either nothing or all of it.
std::atomic<bool> wav_in_place{false};
off_t wav_offset = 0;
long long wav_written_before = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "wav_in_place is read from a signal handler");

// A file opened for appending puts every write, pwrite too, at its end: its
// header cannot be rewritten in place.
void noteWavPlace() {
  struct stat st {};
  int flags = fcntl(out_fd, F_GETFL);
  off_t at = lseek(out_fd, 0, SEEK_CUR);
  if (fstat(out_fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND) || at < 0) return;
  wav_offset = at;
  wav_written_before = out_written;
  wav_in_place = true;
}

bool putAt(const std::uint8_t* bytes, std::size_t len, off_t at) {
  return pwrite(out_fd, bytes, len, at) == static_cast<ssize_t>(len);
}
}  // namespace

void buildWavHeader(std::uint8_t header[WAV_HEADER_SIZE], long long data_bytes, int rate, int bps) {
  // A stream of unknown length carries the largest sizes; readers then read to the end.
  bool unknown = data_bytes <= 0;
  std::uint32_t riff = unknown ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes + 36);
  std::uint32_t data = unknown ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes);
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, riff);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  put32(header + 16, 16);
  put16(header + 20, 1);
  put16(header + 22, 2);
  put32(header + 24, static_cast<std::uint32_t>(rate));
  put32(header + 28, static_cast<std::uint32_t>(bps * rate));
  put16(header + 32, static_cast<std::uint32_t>(bps));
  put16(header + 34, static_cast<std::uint32_t>(4 * bps));
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, data);
}

bool writeWAV() {
  if (byte_count + 36 > WAV_SIZE_MAX) {
    discardCreatedOutput();
    error("WAV output too long for the 4 GB size limit of the WAV header; use raw output or a shorter length");
  }
  startRawWrites();
  // Emptied but without its header, a file is neither the old one nor a WAV:
  // a stop signal waits until the header is in it. Not for a pipe, whose
  // reader may keep the write waiting for ever.
  if (outputIsFileOrNull()) holdStopSignals();
  if (!emptyOutputFile()) return false;
  noteWavPlace();
  std::uint8_t header[WAV_HEADER_SIZE];
  buildWavHeader(header, byte_count, out_rate, out_bps);
  // The header is in the file before the first sample is made.
  if (!writeRawOutput(header, WAV_HEADER_SIZE) || !flushOutput()) return false;
  releaseStopSignals();
  if (out_mode == 1 && std::endian::native == std::endian::big) out_mode = 2;
  if (!opt_Q)
    std::fprintf(stderr, "Outputting %d-bit WAV data at %d Hz, file size %lld bytes\n", out_mode == 0 ? 8 : 16,
                 out_rate, byte_count + WAV_HEADER_SIZE);
  return true;
}

bool takeWavStop(int sig) { return takeStop(sig); }

void failWav() { fixWavSizes(); }

void finishWav() {
  finishRaw();
  fixWavSizes();
}

void fixWavSizes() {
  if (!wav_in_place) return;
  long long data = out_written - wav_written_before - WAV_HEADER_SIZE;
  if (data < 0) return;  // not even the header is out
  data -= data % out_bps;
  // Past 4 GB the sizes keep the largest values, which readers take for
  // "read to the end".
  if (data + 36 <= WAV_SIZE_MAX) {
    std::uint8_t riff[4], size[4];
    put32(riff, static_cast<std::uint32_t>(data + 36));
    put32(size, static_cast<std::uint32_t>(data));
    if (!putAt(riff, 4, wav_offset + 4) || !putAt(size, 4, wav_offset + 40)) return;
  }
  // The frames the count covers, and not a byte more: a partial frame, or a
  // write the count has not yet seen, is cut.
  int cut = ftruncate(out_fd, wav_offset + WAV_HEADER_SIZE + data);
  (void)cut;  // nothing more can be done about a file that will not shrink
}

void resetWavHeader() {
  wav_in_place = false;
  wav_offset = 0;
  wav_written_before = 0;
}
}  // namespace pelorin
