#include "core/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

ClosedAtStart closed_at_start;

namespace {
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
}

void resetStandardFds() { closed_at_start = ClosedAtStart{}; }

}  // namespace pelorin
