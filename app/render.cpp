#include "app/render.h"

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
#include "core/stop_signals.h"
#include "display/record.h"
#include "display/status.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/block_write.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/seek.h"

namespace pelorin {

namespace {

// A task is a run of consecutive blocks, about this many bytes of samples:
// large enough that handing it over costs little against generating it. Each
// task handed over wakes a worker, which on a busy writer is a good part of
// its time: 256 KiB (a gathered write's worth) halves that against 128 KiB.
constexpr std::size_t TASK_BYTES = 256 * 1024;

// Tasks in flight at most, bounding the memory of a render (4 MiB of samples).
constexpr std::size_t TASKS_MAX = 16;

struct BlockStart {
  Channel chan[VOICE_SLOTS];
};

// A run of blocks that one worker generates, from the noise state at its first
// frame and each block's channels as the control pass left them. A slot of the
// ring passes through three hands, one at a time, in this order:
//  - the control pass (planTask, on the writer's thread) writes first_frame,
//    blocks, starts and shows, then counts the task planned under the lock;
//  - one worker (work) takes it under the lock, reads first_frame, blocks and
//    starts, writes samples, and sets done under the lock;
//  - the writer (writeTask) waits under the lock for done, clears it, then
//    reads shows and samples and empties shows; the slot is planned again only
//    once the writer has moved past it.
// The lock hands each slot over, so no field is touched by two threads at once.
struct Task {
  std::uint64_t first_frame;          // control pass: frames of the render before the task
  int blocks;                         // control pass: how many blocks it holds
  std::vector<BlockStart> starts;     // control pass: one per block, the channels it starts from
  std::vector<DisplayRecord> shows;   // control pass, then writer: one per block, the displays before it
  std::vector<std::int16_t> samples;  // worker: out_blen values per block, converted
  bool done;                          // worker sets, writer clears; guarded by the lock
};

struct Pipeline {
  std::mutex lock;
  std::condition_variable work;       // workers wait for a task to take, or the end
  std::condition_variable generated;  // the writer waits for its next task
  std::vector<Task> ring;             // task n lives in ring[n % ring.size()]
  std::uint64_t planned = 0;          // tasks the control pass has prepared
  std::uint64_t taken = 0;            // tasks taken by workers
  const Task* awaited = nullptr;      // the task the writer waits for: only its end wakes the writer
  bool stop = false;
  std::vector<std::thread> threads;
};

// The control pass: where the run has got to.
struct Control {
  LoopClock& clock;
  std::uint64_t block;        // blocks planned so far
  std::uint64_t blocks;       // blocks of the whole budget
  std::uint64_t first_frame;  // frames generated before the render started
};

int processors() {
#if PELORIN_HAVE_AFFINITY
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int framesPerBlock() { return out_blen / 2; }

// A worker's whole work. What runs here may compute and fill memory it owns,
// and nothing else: no error or finish (an exit from a worker would end the
// process without the stop steps, leaving a WAV header untrue), no output,
// no display, no allocation. It calls the noise seek, the block generator and
// the conversion, which the include check keeps free of the fatal path.
void generateTask(Task& task) {
  SynthState state{};
  state.noise = noiseAt(task.first_frame);
  state.frame = task.first_frame;
  for (int b = 0; b < task.blocks; ++b) {
    std::memcpy(state.chan, task.starts[b].chan, sizeof state.chan);
    std::int16_t* out = task.samples.data() + static_cast<std::size_t>(b) * out_blen;
    generateBlock(state, out, framesPerBlock());
    convertBlock(out, out_blen, out_mode);
  }
}

void work(Pipeline& p) {
  std::unique_lock hold(p.lock);
  for (;;) {
    p.work.wait(hold, [&] { return p.stop || p.taken < p.planned; });
    if (p.stop) return;
    Task& task = p.ring[p.taken++ % p.ring.size()];
    hold.unlock();
    generateTask(task);
    hold.lock();
    task.done = true;
    if (p.awaited == &task) p.generated.notify_one();
  }
}

// The serial loop's work between two writes, but for the samples: the status
// line due after the block before, the channels for this block, and the clock
// and channels moved on past it. Its displays go to the block's record.
void planBlock(Control& control, BlockStart& start, DisplayRecord& shows) {
  std::uint64_t b = control.block++;
  if (b > 0 && statusAfter(control.clock, static_cast<int>((b - 1) % control.clock.group_size))) recordStatus(shows);
  bool entered = false;
  while (enterNextPeriod()) {
    entered = true;
    recordEnteredPeriod(shows);
  }
  setChannels(1, entered);
  std::memcpy(start.chan, chan, sizeof chan);
  advanceChannels(chan, framesPerBlock());
  advanceClock(control.clock);
}

void planTask(Control& control, Task& task, int per_task) {
  task.first_frame = control.first_frame + control.block * static_cast<std::uint64_t>(framesPerBlock());
  task.blocks = static_cast<int>(std::min<std::uint64_t>(per_task, control.blocks - control.block));
  for (int b = 0; b < task.blocks; ++b) planBlock(control, task.starts[b], task.shows[b]);
}

// The ring's tasks with room for per_task blocks each, and room for the
// workers' threads; false when the memory cannot be had, which leaves the
// render to the serial loop, as it needs none.
bool allocatePipeline(Pipeline& p, std::uint64_t size, int per_task, int workers) {
  try {
    p.threads.reserve(static_cast<std::size_t>(workers));  // starting them then moves nothing
    p.ring.resize(size);
    for (Task& task : p.ring) {
      task.starts.resize(per_task);
      task.shows.resize(per_task);
      task.samples.resize(static_cast<std::size_t>(per_task) * out_blen);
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

// Keeps the ring full: plans tasks until every slot holds one not yet
// written. Each task wakes a worker: one for a whole batch, the others left to
// wake one another, can leave a task with every worker asleep.
void planAhead(Pipeline& p, Control& control, std::uint64_t writing, std::uint64_t tasks, int per_task) {
  while (p.planned < tasks && p.planned - writing < p.ring.size()) {
    planTask(control, p.ring[p.planned % p.ring.size()], per_task);
    {
      std::lock_guard hold(p.lock);
      ++p.planned;
    }
    p.work.notify_one();
  }
}

// The writer copies each block into the gathered writes: a kernel write
// straight from a task, which another core has just made, takes longer than
// that copy and a write from the writer's own cache together.
void writeTask(Pipeline& p, Task& task) {
  {
    std::unique_lock hold(p.lock);
    p.awaited = &task;
    p.generated.wait(hold, [&] { return task.done; });
    p.awaited = nullptr;
    task.done = false;
  }
  for (int b = 0; b < task.blocks; ++b) {
    showRecord(task.shows[b]);
    writeBlock(task.samples.data() + static_cast<std::size_t>(b) * out_blen);
  }
}

[[noreturn]] void runPipeline(Pipeline& p, Control& control, std::uint64_t tasks, int per_task) {
  for (std::uint64_t writing = 0;; ++writing) {
    planAhead(p, control, writing, tasks, per_task);
    writeTask(p, p.ring[writing % p.ring.size()]);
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
  int per_task = static_cast<int>(std::max<std::size_t>(1, TASK_BYTES / (sizeof(std::int16_t) * out_blen)));
  std::uint64_t tasks = (blocks + per_task - 1) / per_task;
  Pipeline p;
  if (!allocatePipeline(p, std::min<std::uint64_t>({2u * static_cast<std::uint64_t>(workers), TASKS_MAX, tasks}),
                        per_task, workers) ||
      startWorkers(p, workers) == 0)
    return;
  Control control{clock, 0, blocks, synth_state.frame};
  try {
    runPipeline(p, control, tasks, per_task);
  } catch (...) {
    // The end of the budget and a failed write both end the run this way.
    stopWorkers(p);
    throw;
  }
}

}  // namespace pelorin
