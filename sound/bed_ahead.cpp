#include "sound/bed_ahead.h"

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/stop_signals.h"
#include "sound/sound_file.h"

namespace pelorin {

namespace {

// Blocks read ahead at most: about six seconds at 44100 Hz, so that a
// parallel render's control pass, which takes blocks in bursts, seldom waits.
constexpr std::uint64_t BLOCKS_AHEAD = 64;

}  // namespace

// The ring passes each block from the reader to the taker through made and
// taken, under lock: the reader fills block made % BLOCKS_AHEAD while fewer
// than BLOCKS_AHEAD wait, the taker copies block taken % BLOCKS_AHEAD once
// made has passed it. Only the reader touches the bed until it is stopped.
struct BedAhead {
  Bed* bed = nullptr;
  long frames = 0;                  // per block
  std::vector<std::int16_t> ring;   // BLOCKS_AHEAD blocks of 2 x frames values
  std::vector<std::string> failed;  // per block: why its reading failed, or empty
  std::uint64_t made = 0;           // blocks read
  std::uint64_t taken = 0;          // blocks handed out
  bool stop = false;
  bool direct = false;  // the reader has stopped: the bed is read where asked
  std::mutex lock;
  std::condition_variable room;   // the reader waits here for a free block
  std::condition_variable ready;  // the taker waits here for the next block
  std::thread thread;
};

namespace {

std::int16_t* blockAt(BedAhead& a, std::uint64_t block) {
  return a.ring.data() + static_cast<std::size_t>(block % BLOCKS_AHEAD) * 2 * static_cast<std::size_t>(a.frames);
}

void readAhead(BedAhead& a) {
  for (;;) {
    std::uint64_t block;
    {
      std::unique_lock hold(a.lock);
      a.room.wait(hold, [&] { return a.stop || a.made - a.taken < BLOCKS_AHEAD; });
      if (a.stop) return;
      block = a.made;
    }
    std::string reason;
    bool read = bedFrames(a.bed, block * static_cast<std::uint64_t>(a.frames), a.frames, blockAt(a, block), reason);
    if (!read && reason.empty()) reason = "it cannot be read";
    {
      std::lock_guard hold(a.lock);
      a.failed[block % BLOCKS_AHEAD] = reason;
      ++a.made;
    }
    a.ready.notify_one();
    if (!read) return;  // the run ends at this block
  }
}

}  // namespace

BedAhead* startBedAhead(Bed* bed, long block_frames) {
  decodeSoundFileAhead(bed->file);
  auto* a = new BedAhead;
  a->bed = bed;
  a->frames = block_frames;
  sigset_t stops, before;
  sigemptyset(&stops);
  addStopSignals(stops);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  try {
    a->ring.resize(BLOCKS_AHEAD * 2 * static_cast<std::size_t>(block_frames));
    a->failed.resize(BLOCKS_AHEAD);
    a->thread = std::thread(readAhead, std::ref(*a));
  } catch (const std::exception&) {
    delete a;
    a = nullptr;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return a;
}

bool takeBedFrames(BedAhead* a, std::uint64_t from, long count, std::int16_t* out, std::string& reason) {
  if (!a->direct && (count != a->frames || from != a->taken * static_cast<std::uint64_t>(a->frames))) {
    stopBedAhead(a);
    a->direct = true;
  }
  if (a->direct) return bedFrames(a->bed, from, count, out, reason);
  std::uint64_t block;
  {
    std::unique_lock hold(a->lock);
    a->ready.wait(hold, [&] { return a->made > a->taken; });
    block = a->taken;
    reason = a->failed[block % BLOCKS_AHEAD];
  }
  std::copy_n(blockAt(*a, block), 2 * count, out);
  {
    std::lock_guard hold(a->lock);
    ++a->taken;
  }
  a->room.notify_one();
  if (!reason.empty()) {
    // The file failed here; asked again, the bed says so itself.
    stopBedAhead(a);
    a->direct = true;
    return false;
  }
  return true;
}

void stopBedAhead(BedAhead* a) {
  if (!a || !a->thread.joinable()) return;
  {
    std::lock_guard hold(a->lock);
    a->stop = true;
  }
  a->room.notify_one();
  a->thread.join();
}

}  // namespace pelorin

namespace pelorin {

void closeBedAhead(BedAhead* a) {
  stopBedAhead(a);
  delete a;
}

}  // namespace pelorin
