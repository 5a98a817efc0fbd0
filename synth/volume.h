// The master volume: the level of every output, raised or lowered in tenths
// of a dB, and muted. -v sets where it starts; the keys of a live run move it
// while it plays, from their own thread if they like. Each change glides over
// VOLUME_GLIDE_MS of output, so that it makes no click.
#pragma once

#include <cstdint>

#include "synth/state.h"

namespace pelorin {

constexpr int VOLUME_MIN_TENTHS = -600;  // -60 dB
constexpr int VOLUME_MAX_TENTHS = 200;   // +20 dB
constexpr int VOLUME_GLIDE_MS = 30;

// Sets the volume, in tenths of a dB, clamped to the range above; the gain
// glides to it over 30 ms of output.
void setVolume(int tenths_db);
int volumeTenths();

// Mutes or unmutes: the gain glides to silence, or back to the volume, over
// 30 ms of output. The volume set meanwhile is kept for the unmuting.
void setMuted(bool muted);
bool volumeMuted();

// The gain of a volume, as a factor of 2^20 (UNITY_GAIN at 0 dB).
int volumeGain(int tenths_db);

// Starts a run's level at the volume given, at once and unmuted, with a
// fade-out over the length's last fade_frames frames (0: none).
void startLevel(int tenths_db, long long fade_frames);

// Before each block of the run's own state: the level glides from where it
// is to the volume set now, when that has changed.
void followVolume(Level& level);

// The samples saturated by the blocks written so far, and the time of day
// at the start of the first block that saturated any; counted by the
// writer, a block at a time, in the order of the output. The readings are
// async-signal-safe.
void noteClipped(std::uint64_t samples, int block_start_ms);
std::uint64_t clippedSamples();
int firstClipTime();

// Puts the volume and the count of saturated samples back as at start-up.
void resetVolume();

}  // namespace pelorin
