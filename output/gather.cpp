#include "output/gather.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "output/sink.h"

namespace pelorin {

namespace {
char* batch = nullptr;  // null while writes are direct
int batch_len = 0;      // bytes gathered and not yet written
int batch_room = 0;     // bytes from the batch's start to the next aligned offset

// Where the next write lands: the descriptor's offset, or the end of the file
// when it appends.
off_t nextOffset(int fd, const struct stat& st) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND)) return st.st_size;
  off_t at = lseek(fd, 0, SEEK_CUR);
  return at < 0 ? 0 : at;
}
}  // namespace

void startGathering() {
  struct stat st {};
  if (out_fd < 0 || !outputIsFileOrNull() || fstat(out_fd, &st) != 0) return;
  batch = static_cast<char*>(CAlloc(GATHER_BYTES));
  batch_len = 0;
  batch_room = GATHER_BYTES - static_cast<int>(nextOffset(out_fd, st) % GATHER_BYTES);
}

bool gathering() { return batch != nullptr; }

void gatherOut(const char* data, int len) {
  while (len > 0) {
    int take = std::min(len, batch_room - batch_len);
    std::memcpy(batch + batch_len, data, static_cast<std::size_t>(take));
    batch_len += take;
    data += take;
    len -= take;
    if (batch_len == batch_room) flushOutput();
  }
}

void flushOutput() {
  if (!batch || batch_len == 0) return;
  int len = batch_len;
  batch_len = 0;
  batch_room -= len;  // a batch written early leaves the rest of its stretch to the next
  if (batch_room == 0) batch_room = GATHER_BYTES;
  writeDirect(batch, len);
}

void resetGather() {
  std::free(batch);
  batch = nullptr;
  batch_len = batch_room = 0;
}

}  // namespace pelorin
