#include "app/render.h"

#include <sched.h>  // POSIX; sched_getaffinity only where core/platform.h says
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/cache_line.h"
#include "core/platform.h"
#include "core/records.h"
#include "core/stop_signals.h"
#include "core/timeofday.h"
#include "display/record.h"
#include "display/status.h"
#include "output/flac_frames.h"
#include "output/flac_stream.h"
#include "output/gather.h"
#include "output/sink.h"
#include "synth/bed_block.h"
#include "synth/block.h"
#include "synth/block_write.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/seek.h"
#include "synth/volume.h"

namespace pelorin {

namespace {

// A task is a run of consecutive blocks, a gathered write's worth of samples
// (GATHER_BYTES): large enough that handing it over costs little against
// generating it, and a whole write, so that a write into /dev/null goes out
// from the task itself.
constexpr std::size_t TASK_BYTES = GATHER_BYTES;

// Tasks in flight per worker: one it generates, and two waiting, so that a
// worker that finishes finds the next at once while the writer waits for
// the oldest. Three is what the memory goal allows at 15 workers (a peak of
// 13.8 MiB beyond the loaded program; four gave 18.3 MiB), and two to six
// were within the noise of one another for the eight voices to /dev/null.
constexpr std::size_t TASKS_PER_WORKER = 3;

// By default a worker gets this many tasks of the render at least: starting
// it and the first touch of its slots' memory cost about a task of a light
// tone-set (a minute and a half of one voice took 11.0 ms on 8 workers, 12.9
// ms on 15, 17.7 ms serial). PELORIN_THREADS may ask for one a task.
constexpr std::uint64_t TASKS_PER_WORKER_MIN = 8;

// The samples in flight at most, bounding the memory of a render.
constexpr std::size_t IN_FLIGHT_BYTES = 12u << 20;

// Below this many frames a render stays serial unless PELORIN_THREADS asks
// for workers: starting threads and handing out the first tasks costs more
// than the work they share. Measured with bench/run.sh (section 7, "where
// threads pay off", three runs on 15 cores) for one voice with pink noise,
// the lightest common render, where the writer sets the pace: on two
// workers 20 s ran at 0.96, 0.92 and 0.88 times the serial speed, 25 s at
// 1.02, 0.95 and 0.93, 30 s at 1.11, 1.15 and 1.00; eight voices gained from
// 15 s on. A task is 65536 frames, so below 16 tasks TASKS_PER_WORKER_MIN
// leaves a single worker anyway.
constexpr std::uint64_t PARALLEL_FRAMES_MIN = 30 * 44100;

struct BlockStart {
  Channel chan[VOICE_SLOTS];
  Level level;  // the master level, with the frames left of the length
  int now;      // the time of day at the block's start, for the first saturated sample's
};

// A run of blocks that one worker generates, from the noise state at its first
// frame and each block's channels as the control pass left them. A slot of the
// ring passes through three hands, one at a time, in this order:
//  - the control pass (planTask, on the writer's thread) writes first_frame,
//    blocks, starts, shows, the beds' frames and whether a bed failed, then
//    publishes the task through `planned`;
//  - one worker (work) claims it through `taken`, reads first_frame, blocks,
//    frames, starts and the beds' frames, writes samples, clipped and, for
//    FLAC, the samples' frames, then publishes them through `generated`;
//  - the writer (writeTask) waits for `generated`, then reads shows, samples,
//    clipped, the starts' times, the FLAC frames and the failure and empties
//    shows; the slot is planned again only once the writer has moved past it
//    (and the FLAC stream has taken the task's frames, which it does once
//    their samples are written).
// The counters hand each slot over, so no field is touched by two threads at
// once. `generated`, which the writer polls while the worker works, has a
// cache line of its own.
struct alignas(CACHE_LINE) Task {
  std::uint64_t first_frame;                // control pass: frames of the render before the task
  int blocks;                               // control pass: how many blocks it holds
  std::size_t frames;                       // control pass: the frames of them that the budget writes
  std::vector<BlockStart> starts;           // control pass: one per block, the channels it starts from
  std::vector<DisplayRecord> shows;         // control pass, then writer: one per block, the displays before it
  std::vector<BedRuns> bed_runs;            // control pass: one per block, where its beds' frames lie
  std::unique_ptr<std::int16_t[]> beds;     // control pass: Format::bed_values per block, the beds' frames
  bool bed_failed = false;                  // control pass: a bed failed at the block after the last
  BedFailure failure;                       // control pass: which bed, and why
  std::unique_ptr<std::int16_t[]> samples;  // worker: out_blen values per block, converted
  std::vector<std::uint64_t> clipped;       // worker: one per block, the samples it saturated
  FlacFrames flac;                          // worker: the samples as FLAC frames, for FLAC output
  alignas(CACHE_LINE) std::atomic<std::uint64_t> generated{0};  // worker: the task's number + 1 once made
};

// A counter that one side writes and the others read, on a line of its own.
struct alignas(CACHE_LINE) Counter {
  std::atomic<std::uint64_t> value{0};
};

// What the workers read, set before they start and never written again: a
// copy of the block format, so that no worker reads a line of process-wide
// variables that the writer writes (the byte budget sits among them).
struct alignas(CACHE_LINE) Format {
  int values;      // out_blen
  int frames;      // frames per block
  int mode;        // out_mode
  int bed_values;  // the beds' frames of a block: bedRunsMax() runs of 2 x frames values
  bool flac;       // the workers encode their tasks as FLAC frames too
  int rate;        // out_rate
};

struct Pipeline {
  Format format;
  std::vector<Task> ring;  // task n lives in ring[n % ring.size()]
  Counter planned;         // control pass: tasks prepared
  Counter taken;           // workers: tasks claimed
  Counter awaited;         // writer: the number + 1 of the task it sleeps on, 0 while awake
  Counter idle;            // workers asleep, or about to sleep
  alignas(CACHE_LINE) std::atomic<bool> stop{false};
  // Only for sleeping and waking: the tasks pass through the counters.
  std::mutex lock;
  std::condition_variable work;       // workers sleep here while nothing is planned
  std::condition_variable generated;  // the writer sleeps here on its next task
  std::vector<std::thread> threads;
};

// The control pass: where the run has got to.
struct Control {
  LoopClock& clock;
  std::uint64_t block;        // blocks planned so far
  std::uint64_t blocks;       // blocks of the whole budget
  std::uint64_t first_frame;  // frames generated before the render started
  long long frames;           // frames of the whole budget
  int bed_values;             // Format::bed_values
  bool bed_failed;            // a bed failed: nothing more is planned
};

int processors() {
#if PELORIN_HAVE_AFFINITY
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int framesPerBlock() { return out_blen / 2; }

// The workers PELORIN_THREADS asks for, capped, or 0 when it asks for none:
// digits only, no sign, blank or suffix; a number past the cap counts as the cap.
int askedWorkers() {
  const char* asked = std::getenv("PELORIN_THREADS");
  if (!asked || !*asked || std::strspn(asked, "0123456789") != std::strlen(asked)) return 0;
  long long n = 0;
  for (const char* d = asked; *d && n <= RENDER_WORKERS_MAX; ++d) n = 10 * n + (*d - '0');
  return static_cast<int>(std::min<long long>(n, RENDER_WORKERS_MAX));
}

// A worker's whole work. What runs here may compute and fill memory it owns,
// and nothing else: no error or finish (an exit from a worker would end the
// process without the stop steps, leaving a WAV header untrue), no output,
// no display, no allocation (but the FLAC encoder's own, which a failure
// only marks: the writer then encodes those samples itself). It calls the
// noise seek, the block generator, the conversion and the FLAC frames, which
// the include check keeps free of the fatal path.
void generateTask(const Format& format, Task& task) {
  SynthState state{};
  state.noise = noiseAt(task.first_frame);
  state.frame = task.first_frame;
  for (int b = 0; b < task.blocks; ++b) {
    std::memcpy(state.chan, task.starts[b].chan, sizeof state.chan);
    state.level = task.starts[b].level;
    state.clipped = 0;
    std::int16_t* out = task.samples.get() + static_cast<std::size_t>(b) * format.values;
    BedFrames beds{};
    if (format.bed_values > 0)
      beds = bedFramesOf(task.beds.get() + static_cast<std::size_t>(b) * format.bed_values, task.bed_runs[b],
                         format.frames);
    generateBlock(state, beds, out, format.frames);
    convertBlock(out, format.values, format.mode);
    task.clipped[b] = state.clipped;
  }
  if (format.flac) {
    RawSamples raw{reinterpret_cast<const std::uint8_t*>(task.samples.get()), sizeof(std::int16_t) * format.values,
                   static_cast<std::size_t>(format.frames), task.frames, format.mode == 0 ? 8 : 16};
    encodeFlacFrames(task.flac, raw, format.rate);  // one that fails is encoded by the writer
  }
}

// Claims the next task planned, as its number in n, sleeping while none is;
// false once the render stops. A worker sleeps only when the control pass has
// fallen behind, and the control pass wakes one only when one sleeps.
bool takeTask(Pipeline& p, std::uint64_t& n) {
  for (;;) {
    if (p.stop) return false;
    n = p.taken.value.load();
    while (n < p.planned.value.load())
      if (p.taken.value.compare_exchange_weak(n, n + 1)) return true;
    std::unique_lock hold(p.lock);
    ++p.idle.value;
    p.work.wait(hold, [&] { return p.stop || p.taken.value.load() < p.planned.value.load(); });
    --p.idle.value;
  }
}

void work(Pipeline& p) {
  std::uint64_t n = 0;
  while (takeTask(p, n)) {
    Task& task = p.ring[n % p.ring.size()];
    generateTask(p.format, task);
    task.generated = n + 1;
    // The writer sets awaited before it looks at generated, and this looks at
    // awaited after setting generated: one of the two sees the other.
    if (p.awaited.value.load() == n + 1) {
      { std::lock_guard hold(p.lock); }
      p.generated.notify_one();
    }
  }
}

// The serial loop's work between two writes, but for the samples: the status
// line due after the block before, the channels for this block, the beds'
// frames under it, and the clock and channels moved on past it. Its displays
// go to the block's record. False when a bed fails, after the displays.
bool planBlock(Control& control, Task& task, int in_task) {
  BlockStart& start = task.starts[in_task];
  DisplayRecord& shows = task.shows[in_task];
  std::uint64_t b = control.block++;
  if (b > 0 && statusAfter(control.clock, static_cast<int>((b - 1) % control.clock.group_size))) recordStatus(shows);
  bool entered = false;
  while (enterNextPeriod()) {
    entered = true;
    recordEnteredPeriod(shows);
  }
  setChannels(1, entered);
  aimBeds(nowAfter(control.clock));
  if (b + 1 == control.blocks) recordFinalStatus(shows);
  std::memcpy(start.chan, chan, sizeof chan);
  followVolume(synth_state.level);
  synth_state.level.frames_left = control.frames - static_cast<long long>(b) * framesPerBlock();
  start.level = synth_state.level;
  start.now = now;
  if (control.bed_values > 0) {
    std::uint64_t frame = control.first_frame + b * static_cast<std::uint64_t>(framesPerBlock());
    std::int16_t* storage = task.beds.get() + static_cast<std::size_t>(in_task) * control.bed_values;
    if (!readBedBlock(chan, frame, framesPerBlock(), storage, task.bed_runs[in_task], task.failure)) return false;
  }
  advanceChannels(chan, framesPerBlock());
  advanceLevel(synth_state.level, framesPerBlock());
  advanceClock(control.clock);
  return true;
}

// Plans the task's blocks; a bed that fails ends the task before its block,
// and the render's planning with it.
void planTask(Control& control, Task& task, int per_task) {
  task.first_frame = control.first_frame + control.block * static_cast<std::uint64_t>(framesPerBlock());
  task.blocks = static_cast<int>(std::min<std::uint64_t>(per_task, control.blocks - control.block));
  for (int b = 0; b < task.blocks; ++b) {
    if (!planBlock(control, task, b)) {
      task.blocks = b;
      task.bed_failed = control.bed_failed = true;
      break;
    }
  }
  task.frames = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(task.blocks) * framesPerBlock(),
                              control.first_frame + static_cast<std::uint64_t>(control.frames) - task.first_frame));
}

// The ring's tasks with room for per_task blocks each, and room for the
// workers' threads; false when the memory cannot be had, which leaves the
// render to the serial loop, as it needs none.
bool allocatePipeline(Pipeline& p, std::uint64_t size, int per_task, int workers) {
  auto bed_values = static_cast<std::size_t>(p.format.bed_values);
  try {
    p.threads.reserve(static_cast<std::size_t>(workers));  // starting them then moves nothing
    p.ring = std::vector<Task>(size);
    for (Task& task : p.ring) {
      task.starts.resize(per_task);
      task.shows.resize(per_task);
      task.clipped.resize(per_task);
      if (bed_values > 0) {
        task.bed_runs.resize(per_task);
        task.beds.reset(new std::int16_t[static_cast<std::size_t>(per_task) * bed_values]);
      }
      // Left unfilled: the worker that first uses a slot takes its pages,
      // rather than the writer zeroing every slot before the first task.
      task.samples.reset(new std::int16_t[static_cast<std::size_t>(per_task) * out_blen]);
      if (p.format.flac) reserveFlacFrames(task.flac, static_cast<std::size_t>(per_task) * p.format.frames);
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
  p.stop = true;
  { std::lock_guard hold(p.lock); }
  p.work.notify_all();
  for (std::thread& t : p.threads) t.join();
  p.threads.clear();
}

// Keeps the ring full: plans tasks until every slot holds one not yet
// written. A sleeping worker is woken only when the tasks waiting outnumber
// the workers awake, or none is awake: each wake costs the writer a system
// call, and with a light tone-set, where the writer sets the pace, one
// worker awake keeps up. A worker that counts itself idle looks at planned
// afterwards, and this looks at idle after planning: one of the two sees the
// other, so no task waits with every worker asleep.
void planAhead(Pipeline& p, Control& control, std::uint64_t writing, std::uint64_t tasks, int per_task) {
  std::uint64_t planned = p.planned.value.load();
  while (planned < tasks && !control.bed_failed && planned - writing < p.ring.size()) {
    planTask(control, p.ring[planned % p.ring.size()], per_task);
    p.planned.value = ++planned;
    std::uint64_t idle = p.idle.value.load();
    if (idle == 0) continue;
    std::uint64_t awake = p.threads.size() - idle;
    if (awake == 0 || planned - p.taken.value.load() > awake) {
      { std::lock_guard hold(p.lock); }
      p.work.notify_one();
    }
  }
}

void awaitTask(Pipeline& p, const Task& task, std::uint64_t n) {
  if (task.generated.load() == n + 1) return;
  std::unique_lock hold(p.lock);
  p.awaited.value = n + 1;
  p.generated.wait(hold, [&] { return task.generated.load() == n + 1; });
  p.awaited.value = 0;
}

// Writes the task's blocks in order, each after its displays; the blocks
// between two displays go out in one call, which a write into /dev/null takes
// straight from the task. For a file the gathered writes copy them first: a
// kernel write straight from a task, which another core has just made, takes
// longer than that copy and a write from the writer's own cache together.
void writeTask(Pipeline& p, Task& task, std::uint64_t n) {
  awaitTask(p, task, n);
  if (p.format.flac) expectFlacRun(task.flac, task.frames);
  int first = 0;  // the first block not yet written
  for (int b = 0; b <= task.blocks; ++b) {
    if (b < task.blocks && task.shows[b].empty()) continue;
    // Counted as the serial loop counts them, each block before it is written.
    for (int c = first; c < b; ++c) noteClipped(task.clipped[c], task.starts[c].now);
    writeBlocks(task.samples.get() + static_cast<std::size_t>(first) * out_blen, b - first);
    if (b < task.blocks) showRecord(task.shows[b]);
    first = b;
  }
  if (task.bed_failed) {
    showRecord(task.shows[task.blocks]);
    bedFailed(task.failure);
  }
}

[[noreturn]] void runPipeline(Pipeline& p, Control& control, std::uint64_t tasks, int per_task) {
  for (std::uint64_t writing = 0;; ++writing) {
    planAhead(p, control, writing, tasks, per_task);
    writeTask(p, p.ring[writing % p.ring.size()], writing);
  }
}

}  // namespace

int renderWorkers() {
  int asked = askedWorkers();
  return asked > 0 ? asked : std::min(processors(), RENDER_WORKERS_MAX);
}

bool rendersInParallel(int workers) {
  if (workers <= 1 || byte_count <= 0 || !(outputIsFileOrNull() || outputIsPipe())) return false;
  return askedWorkers() > 0 || static_cast<std::uint64_t>(byte_count / out_bps) >= PARALLEL_FRAMES_MIN;
}

void renderParallel(LoopClock& clock, int workers) {
  auto blocks = static_cast<std::uint64_t>((byte_count + out_bsiz - 1) / out_bsiz);
  int per_task = static_cast<int>(std::max<std::size_t>(1, TASK_BYTES / (sizeof(std::int16_t) * out_blen)));
  std::uint64_t tasks = (blocks + per_task - 1) / per_task;
  // A worker more than the tasks would only wait; one task is the serial loop's work.
  std::uint64_t most = askedWorkers() > 0 ? tasks : tasks / TASKS_PER_WORKER_MIN;
  workers = static_cast<int>(std::min<std::uint64_t>(workers, most));
  if (workers <= 1) return;
  int bed_values = bedRunsMax() * out_blen;
  // FLAC's frames are encoded by the workers where each task is a run of the
  // stream's: the task starts a frame and holds the run's length.
  bool flac = flacStreamTakesRuns() && static_cast<std::size_t>(per_task) * framesPerBlock() == FLAC_RUN_FRAMES;
  std::size_t task_bytes = sizeof(std::int16_t) * (out_blen + bed_values) * static_cast<std::size_t>(per_task);
  if (flac) task_bytes *= 2;  // the frames take no more than the samples, and a little
  std::uint64_t slots = std::min<std::uint64_t>({TASKS_PER_WORKER * static_cast<std::uint64_t>(workers),
                                                 std::max<std::size_t>(2, IN_FLIGHT_BYTES / task_bytes), tasks});
  Pipeline p;
  p.format = Format{out_blen, framesPerBlock(), out_mode, bed_values, flac, out_rate};
  if (!allocatePipeline(p, slots, per_task, workers) || startWorkers(p, workers) == 0) return;
  Control control{clock, 0, blocks, synth_state.frame, byte_count / out_bps, bed_values, false};
  try {
    runPipeline(p, control, tasks, per_task);
  } catch (...) {
    // The end of the budget and a failed write both end the run this way.
    stopWorkers(p);
    throw;
  }
}

}  // namespace pelorin
