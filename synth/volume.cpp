#include "synth/volume.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/settings.h"

namespace pelorin {

namespace {
std::atomic<int> volume_tenths{0};
std::atomic<bool> volume_muted{false};
// Atomic, so that a stop signal's handler reads whole values.
std::atomic<std::uint64_t> clipped_samples{0};
std::atomic<int> first_clip_ms{0};

int glideFrames() { return std::max(1, static_cast<int>(static_cast<long long>(out_rate) * VOLUME_GLIDE_MS / 1000)); }
}  // namespace

void setVolume(int tenths_db) { volume_tenths = std::clamp(tenths_db, VOLUME_MIN_TENTHS, VOLUME_MAX_TENTHS); }

int volumeTenths() { return volume_tenths; }

void setMuted(bool muted) { volume_muted = muted; }

bool volumeMuted() { return volume_muted; }

int volumeGain(int tenths_db) {
  // Worked out once per change, never per frame: the samples depend only on
  // the integer it gives, the same for every block of a run.
  double factor = std::pow(10.0, std::clamp(tenths_db, VOLUME_MIN_TENTHS, VOLUME_MAX_TENTHS) / 200.0);
  return static_cast<int>(std::lround(factor * UNITY_GAIN));
}

void startLevel(int tenths_db, long long fade_frames) {
  setVolume(tenths_db);
  setMuted(false);
  Level& level = synth_state.level;
  level.gain = level.target = volumeGain(volume_tenths);
  level.glide_left = 0;
  level.fade_frames = fade_frames;
}

void followVolume(Level& level) {
  int target = volume_muted ? 0 : volumeGain(volume_tenths);
  if (target == level.target) return;
  level.target = target;
  level.glide_left = glideFrames();
}

void noteClipped(std::uint64_t samples, int block_start_ms) {
  if (samples == 0) return;
  if (clipped_samples == 0) first_clip_ms = block_start_ms;
  clipped_samples += samples;
}

std::uint64_t clippedSamples() { return clipped_samples; }

int firstClipTime() { return first_clip_ms; }

void resetVolume() {
  volume_tenths = 0;
  volume_muted = false;
  clipped_samples = 0;
  first_clip_ms = 0;
}

}  // namespace pelorin
