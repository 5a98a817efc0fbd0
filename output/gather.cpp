#include "output/gather.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/cache_line.h"
#include "core/fatal.h"
#include "output/destination.h"

namespace pelorin {

namespace {
// The writer changes these with every block: a line of their own keeps a
// parallel render's workers from losing what they read to those writes.
struct alignas(CACHE_LINE) Batch {
  char* bytes = nullptr;  // null while writes are direct
  int len = 0;            // bytes gathered and not yet written
  int room = 0;           // bytes from the batch's start to the next aligned offset
  bool unread = false;    // /dev/null: whole batches go out from the caller's bytes, uncopied
};
Batch batch;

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
  batch.bytes = static_cast<char*>(CAlloc(GATHER_BYTES));
  batch.len = 0;
  batch.room = GATHER_BYTES - static_cast<int>(nextOffset(out_fd, st) % GATHER_BYTES);
  // Nothing reads what /dev/null takes: copying it first would only cost the
  // copy, which at several hundred megabytes is the writer's largest cost.
  batch.unread = !S_ISREG(st.st_mode);
}

bool gathering() { return batch.bytes != nullptr; }

bool gatherOut(const char* data, int len) {
  while (len > 0) {
    if (batch.unread && batch.len == 0 && len >= batch.room) {
      // The same write at the same offset as a gathered one, from the caller's bytes.
      int take = batch.room;
      batch.room = GATHER_BYTES;
      if (!writeRaw(data, take)) return false;
      data += take;
      len -= take;
      continue;
    }
    int take = std::min(len, batch.room - batch.len);
    std::memcpy(batch.bytes + batch.len, data, static_cast<std::size_t>(take));
    batch.len += take;
    data += take;
    len -= take;
    if (batch.len == batch.room && !flushOutput()) return false;
  }
  return true;
}

bool flushOutput() {
  if (!batch.bytes || batch.len == 0) return true;
  int len = batch.len;
  batch.len = 0;
  batch.room -= len;  // a batch written early leaves the rest of its stretch to the next
  if (batch.room == 0) batch.room = GATHER_BYTES;
  return writeRaw(batch.bytes, len);
}

void resetGather() {
  std::free(batch.bytes);
  batch = Batch{};
}

}  // namespace pelorin
