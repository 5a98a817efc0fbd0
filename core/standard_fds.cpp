#include "core/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pelorin {

ClosedAtStart closed_at_start;

namespace {
// -1 until made.
std::atomic<int> user_stderr{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal's handler reads the descriptor");

bool isClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Lower descriptors are open by now, so open(2) hands out fd itself.
void openOnDevNull(int fd, int flags) {
  int null_fd = open("/dev/null", flags);
  if (null_fd >= 0 && null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
}
}  // namespace

void guardStandardFds() {
  bool* closed[3] = {&closed_at_start.in, &closed_at_start.out, &closed_at_start.err};
  for (int fd = 0; fd < 3; ++fd) {
    *closed[fd] = isClosed(fd);
    if (*closed[fd]) openOnDevNull(fd, fd == 0 ? O_RDONLY : O_WRONLY);
  }
  keepUserStderr();
}

int userStderr() {
  int fd = user_stderr.load();
  return fd >= 0 ? fd : 2;
}

int keepUserStderr() {
  if (user_stderr.load() >= 0) return user_stderr.load();
  // Two threads that make it at once keep the first one made.
  int made = fcntl(2, F_DUPFD_CLOEXEC, 3);
  int none = -1;
  if (!user_stderr.compare_exchange_strong(none, made) && made >= 0) close(made);
  return user_stderr.load();
}

void resetStandardFds() { closed_at_start = ClosedAtStart{}; }

}  // namespace pelorin
