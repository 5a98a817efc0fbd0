#include "core/render.h"

#include <sched.h>  // POSIX; sched_getaffinity only where core/platform.h says
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "core/records.h"
#include "core/signals.h"
#include "display/record.h"
#include "display/status.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/seek.h"

namespace pelorin {

namespace {

// A task is a run of consecutive blocks, about this many bytes of samples:
// large enough that handing it over costs little against generating it. Each
// task handed over wakes a worker, which on a busy writer is a good part of
// its time: 256 KiB (a gathered write's worth) halves that against 128 KiB.
constexpr std::size_t CHUNK_BYTES = 256 * 1024;

// Chunks in flight at most, bounding the memory of a render (4 MiB of samples).
constexpr std::size_t CHUNKS_MAX = 16;

struct BlockStart {
  Channel chan[VOICE_SLOTS];
};

// A run of blocks that one worker generates, from the noise state at its first
// frame and each block's channels as the control pass left them.
struct Chunk {
  std::uint64_t first_frame;  // frames of the render before the chunk
  int blocks;
  std::vector<BlockStart> starts;     // one per block
  std::vector<DisplayRecord> shows;   // one per block: the displays before it
  std::vector<std::int16_t> samples;  // out_blen values per block, converted
  bool done;                          // generated; guarded by the lock
};

struct Pipeline {
  std::mutex lock;
  std::condition_variable work;       // workers wait for a chunk to take, or the end
  std::condition_variable generated;  // the writer waits for its next chunk
  std::vector<Chunk> ring;            // chunk n lives in ring[n % ring.size()]
  std::uint64_t planned = 0;          // chunks the control pass has prepared
  std::uint64_t taken = 0;            // chunks taken by workers
  const Chunk* awaited = nullptr;     // the chunk the writer waits for: only its end wakes the writer
  bool stop = false;
  std::vector<std::thread> threads;
};

// The control pass: where the run has got to.
struct Control {
  LoopClock& clock;
  std::uint64_t block;   // blocks planned so far
  std::uint64_t blocks;  // blocks of the whole budget
  std::uint64_t first_frame;  // the noise generator's frame at the render's start
};

int processors() {
#if PELORIN_HAVE_AFFINITY
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int framesPerBlock() { return out_blen / 2; }

void generateChunk(Chunk& chunk) {
  NoiseState noise = noiseAt(chunk.first_frame);
  for (int b = 0; b < chunk.blocks; ++b) {
    Channel channels[VOICE_SLOTS];
    std::memcpy(channels, chunk.starts[b].chan, sizeof channels);
    std::int16_t* out = chunk.samples.data() + static_cast<std::size_t>(b) * out_blen;
    generateBlock(channels, noise, out, framesPerBlock());
    convertBlock(out, out_blen, out_mode);
  }
}

void work(Pipeline& p) {
  std::unique_lock hold(p.lock);
  for (;;) {
    p.work.wait(hold, [&] { return p.stop || p.taken < p.planned; });
    if (p.stop) return;
    Chunk& chunk = p.ring[p.taken++ % p.ring.size()];
    hold.unlock();
    generateChunk(chunk);
    hold.lock();
    chunk.done = true;
    if (p.awaited == &chunk) p.generated.notify_one();
  }
}

// The serial loop's work between two writes, but for the samples: the status
// line due after the block before, the channels for this block, and the clock
// and channels moved on past it. Its displays go to the block's record.
void planBlock(Control& control, BlockStart& start, DisplayRecord& shows) {
  disp_record = &shows;
  std::uint64_t b = control.block++;
  if (b > 0 && statusAfter(control.clock, static_cast<int>((b - 1) % control.clock.group_size))) status();
  corrVal(1);
  disp_record = nullptr;
  std::memcpy(start.chan, chan, sizeof chan);
  advanceChannels(chan, framesPerBlock());
  advanceClock(control.clock);
}

void planChunk(Control& control, Chunk& chunk, int per_chunk) {
  chunk.first_frame = control.first_frame + control.block * static_cast<std::uint64_t>(framesPerBlock());
  chunk.blocks = static_cast<int>(std::min<std::uint64_t>(per_chunk, control.blocks - control.block));
  for (int b = 0; b < chunk.blocks; ++b) planBlock(control, chunk.starts[b], chunk.shows[b]);
}

// The ring's chunks with room for per_chunk blocks each, and room for the
// workers' threads; false when the memory cannot be had, which leaves the
// render to the serial loop, as it needs none.
bool allocatePipeline(Pipeline& p, std::uint64_t size, int per_chunk, int workers) {
  try {
    p.threads.reserve(static_cast<std::size_t>(workers));  // starting them then moves nothing
    p.ring.resize(size);
    for (Chunk& chunk : p.ring) {
      chunk.starts.resize(per_chunk);
      chunk.shows.resize(per_chunk);
      chunk.samples.resize(static_cast<std::size_t>(per_chunk) * out_blen);
    }
  } catch (const std::bad_alloc&) {
    p.ring.clear();
    return false;
  }
  return true;
}

// Starts the workers with the stop signals blocked, so that the thread that
// writes takes them; returns how many started.
std::size_t startWorkers(Pipeline& p, int workers) {
  sigset_t stops, before;
  sigemptyset(&stops);
  addStopSignals(stops);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  try {
    for (int i = 0; i < workers; ++i) p.threads.emplace_back(work, std::ref(p));
  } catch (const std::exception&) {
    // No thread or no memory for one: the threads that did start do the work.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return p.threads.size();
}

void stopWorkers(Pipeline& p) {
  {
    std::lock_guard hold(p.lock);
    p.stop = true;
  }
  p.work.notify_all();
  for (std::thread& t : p.threads) t.join();
  p.threads.clear();
}

// Keeps the ring full: plans chunks until every slot holds one not yet
// written. Each chunk wakes a worker: one for a whole batch, the others left to
// wake one another, can leave a chunk with every worker asleep.
void planAhead(Pipeline& p, Control& control, std::uint64_t writing, std::uint64_t chunks, int per_chunk) {
  while (p.planned < chunks && p.planned - writing < p.ring.size()) {
    planChunk(control, p.ring[p.planned % p.ring.size()], per_chunk);
    {
      std::lock_guard hold(p.lock);
      ++p.planned;
    }
    p.work.notify_one();
  }
}

// The writer copies each block into the gathered writes: a kernel write
// straight from a chunk, which another core has just made, takes longer than
// that copy and a write from the writer's own cache together.
void writeChunk(Pipeline& p, Chunk& chunk) {
  {
    std::unique_lock hold(p.lock);
    p.awaited = &chunk;
    p.generated.wait(hold, [&] { return chunk.done; });
    p.awaited = nullptr;
    chunk.done = false;
  }
  for (int b = 0; b < chunk.blocks; ++b) {
    showRecord(chunk.shows[b]);
    writeBlock(chunk.samples.data() + static_cast<std::size_t>(b) * out_blen);
  }
}

[[noreturn]] void runPipeline(Pipeline& p, Control& control, std::uint64_t chunks, int per_chunk) {
  for (std::uint64_t writing = 0;; ++writing) {
    planAhead(p, control, writing, chunks, per_chunk);
    writeChunk(p, p.ring[writing % p.ring.size()]);
  }
}

}  // namespace

int renderWorkers() {
  // Digits only: no sign, blank or suffix; a number past the cap counts as the cap.
  const char* asked = std::getenv("PELORIN_THREADS");
  if (asked && *asked && std::strspn(asked, "0123456789") == std::strlen(asked)) {
    long long n = 0;
    for (const char* d = asked; *d && n <= RENDER_WORKERS_MAX; ++d) n = 10 * n + (*d - '0');
    if (n >= 1) return static_cast<int>(std::min<long long>(n, RENDER_WORKERS_MAX));
  }
  return std::min(processors(), RENDER_WORKERS_MAX);
}

bool rendersInParallel(int workers) { return workers > 1 && byte_count > 0 && outputIsFileOrNull(); }

void renderParallel(LoopClock& clock, int workers) {
  auto blocks = static_cast<std::uint64_t>((byte_count + out_bsiz - 1) / out_bsiz);
  int per_chunk = static_cast<int>(std::max<std::size_t>(1, CHUNK_BYTES / (sizeof(std::int16_t) * out_blen)));
  std::uint64_t chunks = (blocks + per_chunk - 1) / per_chunk;
  Pipeline p;
  if (!allocatePipeline(p, std::min<std::uint64_t>({2u * static_cast<std::uint64_t>(workers), CHUNKS_MAX, chunks}),
                    per_chunk, workers) ||
      startWorkers(p, workers) == 0)
    return;
  Control control{clock, 0, blocks, nt_off};
  try {
    runPipeline(p, control, chunks, per_chunk);
  } catch (...) {
    // The end of the budget and a failed write both end the run this way.
    disp_record = nullptr;
    stopWorkers(p);
    throw;
  }
}

}  // namespace pelorin
