// Preloaded into a run by a test: sends the run SIGTERM from inside a chosen
// call, so that the stop provably lands there rather than near it.
// - PELORIN_STOP_IN_DECODE=N: inside the N-th call (from 1) that decodes
//   frames of a sound file through libsndfile. The call then goes on for
//   STALL_MS, longer than a stop's deadline, so that whatever the run does
//   about the stop happens while the library call runs. A line goes to the
//   file that PELORIN_STOP_NOTES names: "terminal" when descriptor 2 was a
//   terminal as the signal went, else "elsewhere".
// - PELORIN_STOP_AT_SIZE=N: inside the write that brings a regular file to N
//   bytes, before the bytes are written: the last write of a file whose
//   length the test knows.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long STALL_MS = 1200;

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using ReadFloatFn = std::int64_t (*)(void*, float*, std::int64_t);
using ReadShortFn = std::int64_t (*)(void*, short*, std::int64_t);

long long envNumber(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoll(value) : 0;
}

void note(const char* line) {
  const char* path = std::getenv("PELORIN_STOP_NOTES");
  if (!path) return;
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  int out = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out < 0) return;
  real(out, line, std::strlen(line));
  close(out);
}

// Stays STALL_MS in the call, through the signals that come meanwhile.
void stall() {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += STALL_MS / 1000;
  until.tv_nsec += STALL_MS % 1000 * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

void maybeStopInDecode() {
  static std::atomic<long long> calls{0};
  long long at = envNumber("PELORIN_STOP_IN_DECODE");
  if (at <= 0 || ++calls != at) return;
  note(isatty(2) ? "terminal\n" : "elsewhere\n");
  kill(getpid(), SIGTERM);
  stall();
}

void maybeStopAtSize(int fd, size_t count, off_t at) {
  long long size = envNumber("PELORIN_STOP_AT_SIZE");
  struct stat st {};
  if (size <= 0 || at < 0 || static_cast<long long>(at) + static_cast<long long>(count) != size) return;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  kill(getpid(), SIGTERM);
}

}  // namespace

extern "C" std::int64_t sf_readf_float(void* file, float* frames, std::int64_t count) {
  static ReadFloatFn real = reinterpret_cast<ReadFloatFn>(dlsym(RTLD_NEXT, "sf_readf_float"));
  maybeStopInDecode();
  return real(file, frames, count);
}

extern "C" std::int64_t sf_readf_short(void* file, short* frames, std::int64_t count) {
  static ReadShortFn real = reinterpret_cast<ReadShortFn>(dlsym(RTLD_NEXT, "sf_readf_short"));
  maybeStopInDecode();
  return real(file, frames, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  maybeStopAtSize(fd, count, lseek(fd, 0, SEEK_CUR));
  return real(fd, buf, count);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  static PwriteFn real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
  maybeStopAtSize(fd, count, at);
  return real(fd, buf, count, at);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t at) {
  static PwriteFn real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
  maybeStopAtSize(fd, count, at);
  return real(fd, buf, count, at);
}
