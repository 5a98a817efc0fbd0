#include "output/md5_ahead.h"

#include <signal.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/stop_signals.h"
#include "output/md5.h"

namespace pelorin {

namespace {

// About 3 ms of hashing: a writer that runs ahead waits that long at most
// when the stream ends. The thread hashes a piece at a time, making room as
// it goes.
constexpr std::size_t RING_BYTES = 2u << 20;
constexpr std::size_t PIECE_BYTES = 256u << 10;

// The writer appends at `added`, the thread hashes from `hashed`; both only
// grow, and a byte of the ring is written again only once it is hashed.
struct Ahead {
  int bits = 16;
  Md5 md5;  // the thread's while it runs, the writer's once joined
  std::unique_ptr<std::uint8_t[]> ring;
  std::uint64_t added = 0;   // the writer's, under lock
  std::uint64_t hashed = 0;  // the thread's, under lock
  bool ending = false;
  std::mutex lock;
  std::condition_variable moved;  // either side has moved
  std::thread thread;

  ~Ahead() { stop(); }
  void stop() {
    if (!thread.joinable()) return;
    {
      std::lock_guard hold(lock);
      ending = true;
    }
    moved.notify_all();
    thread.join();
  }
};
Ahead ahead;

// The samples as FLAC hashes them: signed, little-endian.
void hashSamples(Md5& md5, int bits, const std::uint8_t* at, std::size_t len) {
  if (bits == 16 && std::endian::native == std::endian::little) {
    addMd5(md5, at, len);
    return;
  }
  std::uint8_t turned[4096];
  for (std::size_t done = 0; done < len;) {
    std::size_t n = std::min(len - done, sizeof turned);
    for (std::size_t i = 0; i < n; ++i)
      turned[i] = bits == 8 ? static_cast<std::uint8_t>(at[done + i] ^ 0x80) : at[(done + i) ^ 1];
    addMd5(md5, turned, n);
    done += n;
  }
}

void hashAhead() {
  std::unique_lock hold(ahead.lock);
  for (;;) {
    ahead.moved.wait(hold, [] { return ahead.added > ahead.hashed || ahead.ending; });
    if (ahead.added == ahead.hashed) return;  // ending, and all is hashed
    std::size_t at = ahead.hashed % RING_BYTES;
    std::size_t n = std::min<std::uint64_t>({ahead.added - ahead.hashed, RING_BYTES - at, PIECE_BYTES});
    hold.unlock();
    hashSamples(ahead.md5, ahead.bits, ahead.ring.get() + at, n);
    hold.lock();
    ahead.hashed += n;
    ahead.moved.notify_all();
  }
}

// With the stop signals blocked, so that the thread that writes takes them.
bool startThread() {
  sigset_t stops, before;
  sigemptyset(&stops);
  addStopSignals(stops);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  bool started = true;
  try {
    ahead.ring.reset(new std::uint8_t[RING_BYTES]);
    ahead.thread = std::thread(hashAhead);
  } catch (const std::exception&) {
    started = false;  // no thread, or no memory for the ring: the writer hashes
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace

void startMd5Ahead(int bits) {
  resetMd5Ahead();
  ahead.bits = bits;
  if (!startThread()) ahead.ring.reset();
}

void addMd5Ahead(const void* data, std::size_t len) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  if (!ahead.thread.joinable()) {
    hashSamples(ahead.md5, ahead.bits, at, len);
    return;
  }
  // Whole frames come, and the ring's length is even: no sample is split.
  while (len > 0) {
    std::unique_lock hold(ahead.lock);
    ahead.moved.wait(hold, [] { return ahead.added - ahead.hashed < RING_BYTES; });
    std::size_t to = ahead.added % RING_BYTES;
    std::size_t n = std::min<std::uint64_t>({len, RING_BYTES - (ahead.added - ahead.hashed), RING_BYTES - to});
    hold.unlock();
    std::memcpy(ahead.ring.get() + to, at, n);
    hold.lock();
    ahead.added += n;
    hold.unlock();
    ahead.moved.notify_all();
    at += n;
    len -= n;
  }
}

std::array<std::uint8_t, 16> finishMd5Ahead() {
  ahead.stop();
  return finishMd5(ahead.md5);
}

void resetMd5Ahead() {
  ahead.stop();
  ahead.ring.reset();
  ahead.md5 = Md5{};
  ahead.added = ahead.hashed = 0;
  ahead.ending = false;
}

}  // namespace pelorin
