#include "app/live.h"

#include <time.h>

#include <cstdint>

#include "app/keys.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "display/status.h"
#include "output/device.h"
#include "output/sink.h"
#include "synth/block_write.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/seek.h"

namespace pelorin {

namespace {
bool live = false;
long long start_wall_ms = 0;    // the wall clock at the loop's first block
std::uint64_t start_frame = 0;  // synth_state.frame then
long long start_lag = 0;        // frames: what the device held ahead of the clock then

// The clock is compared this often while the sound goes on: how much the
// device holds costs the sound system a look at its stream.
constexpr long long CHECK_EVERY_MS = 500;
long long last_check_ms = 0;

int blockFrames() { return out_blen / 2; }

// Frames by which the clock is ahead of the sound heard next: the time since
// the start, against what has been generated less what the device holds.
long long lagFrames() {
  long long due = (wallClockMs() - start_wall_ms) * out_rate / 1000;
  long long generated = static_cast<long long>(synth_state.frame - start_frame);
  return due + deviceAheadFrames() - generated - start_lag;
}

// Moves everything on by blocks blocks without generating them, as the
// loop would have: the periods entered on the way are shown, and the end of
// the length within them ends the run.
void jumpBlocks(LoopClock& clock, long long blocks) {
  for (long long b = 0; b < blocks; ++b) {
    if (byte_count > 0 && byte_count <= out_bsiz) {
      byte_count = 0;
      endOutput();
      finish(0);
    }
    trackPeriods();
    advanceChannels(chan, blockFrames());
    synth_state.frame += static_cast<std::uint64_t>(blockFrames());
    if (byte_count > 0) byte_count -= out_bsiz;
    advanceClock(clock);
  }
  synth_state.noise = noiseAt(synth_state.frame);
  synth_state.brown = BrownState{};
}

// The device failed: waits for it, the keys read, while the clock runs on;
// a run that counts its frames goes on where it was.
void waitForDevice(LoopClock& clock) {
  status();
  while (!deviceReopened()) {
    readKeys();
    // A length whose time of day has passed ends the run.
    long long lag = live ? lagFrames() : 0;
    if (byte_count > 0 && lag * out_bps >= byte_count) jumpBlocks(clock, lag / blockFrames() + 1);
    timespec step{0, 10 * 1000000L};
    nanosleep(&step, nullptr);
  }
}
}  // namespace

void startLiveClock() {
  live = playingOnDevice() && !opt_S;
  if (!live) return;
  deviceKeepsTime();
  start_wall_ms = wallClockMs();
  last_check_ms = start_wall_ms;
  start_frame = synth_state.frame;
  start_lag = 0;
  start_lag = lagFrames();
}

void keepTimeOfDay(LoopClock& clock) {
  readKeys();
  if (deviceLost()) waitForDevice(clock);
  if (!live) return;
  // After a start from silence at once, else twice a second.
  long long wall = wallClockMs();
  if (!deviceStartsAfresh() && wall - last_check_ms < CHECK_EVERY_MS) return;
  last_check_ms = wall;
  long long lag = lagFrames();
  // A sound that starts from silence anyway loses nothing by a jump.
  long long slack = deviceStartsAfresh() ? blockFrames() / 2 : static_cast<long long>(LIVE_SLACK_MS) * out_rate / 1000;
  if (lag <= slack) return;
  if (deviceSounding()) {
    // The sound still queued fades out over the next block's first frames.
    deviceCutSound();
    trackPeriods();
    outChunk();
    advanceClock(clock);
    lag = lagFrames();
  }
  jumpBlocks(clock, (lag + blockFrames() / 2) / blockFrames());
  deviceStartAfresh();
  status();
}

}  // namespace pelorin
