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
char* chunk = nullptr;  // null while writes are direct
int chunk_len = 0;      // bytes gathered and not yet written
int chunk_room = 0;     // bytes from the chunk's start to the next aligned offset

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
  chunk = static_cast<char*>(CAlloc(GATHER_BYTES));
  chunk_len = 0;
  chunk_room = GATHER_BYTES - static_cast<int>(nextOffset(out_fd, st) % GATHER_BYTES);
}

bool gathering() { return chunk != nullptr; }

void gatherOut(const char* data, int len) {
  while (len > 0) {
    int take = std::min(len, chunk_room - chunk_len);
    std::memcpy(chunk + chunk_len, data, static_cast<std::size_t>(take));
    chunk_len += take;
    data += take;
    len -= take;
    if (chunk_len == chunk_room) flushOutput();
  }
}

void flushOutput() {
  if (!chunk || chunk_len == 0) return;
  int len = chunk_len;
  chunk_len = 0;
  chunk_room -= len;  // a chunk written early leaves the rest of its stretch to the next
  if (chunk_room == 0) chunk_room = GATHER_BYTES;
  writeDirect(chunk, len);
}

void resetGather() {
  std::free(chunk);
  chunk = nullptr;
  chunk_len = chunk_room = 0;
}

}  // namespace pelorin
