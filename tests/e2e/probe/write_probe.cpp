// Preloaded into a run by a test: notes, for each write that puts the start
// of a sound file (its first bytes, at offset 0 of a regular file), whether
// the stop signals were held while it was made. The notes go, one line each,
// to the file that PELORIN_WRITE_PROBE names.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

bool startsASoundFile(const void* buf, size_t count) {
  const auto* b = static_cast<const unsigned char*>(buf);
  if (count >= 4 && (std::memcmp(b, "OggS", 4) == 0 || std::memcmp(b, "fLaC", 4) == 0)) return true;
  if (count >= 3 && std::memcmp(b, "ID3", 3) == 0) return true;
  return count >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

void note(int fd, const void* buf, size_t count, off_t at) {
  struct stat st {};
  if (at != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !startsASoundFile(buf, count)) return;
  const char* path = std::getenv("PELORIN_WRITE_PROBE");
  if (!path) return;
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  const char* line = sigismember(&mask, SIGTERM) == 1 ? "held\n" : "open\n";
  int out = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out < 0) return;
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  real(out, line, std::strlen(line));
  close(out);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  note(fd, buf, count, lseek(fd, 0, SEEK_CUR));
  return real(fd, buf, count);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  static PwriteFn real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
  note(fd, buf, count, at);
  return real(fd, buf, count, at);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t at) {
  static PwriteFn real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
  note(fd, buf, count, at);
  return real(fd, buf, count, at);
}
