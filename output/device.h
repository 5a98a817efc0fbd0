// Playing on the sound device: the sink that takes the audio when neither -o
// nor -O names an output. The sound system behind it is output/device_backend.h.
#pragma once

namespace pelorin {

// Whether this build can play at all (it was built with a sound system).
bool deviceBuilt();

// The device played on: $AUDIODEV when it is set and not empty, else "default".
const char* deviceName();

// Opens the device for interleaved stereo frames of bits (16: signed, in the
// host's byte order; 8: unsigned) at rate frames per second, with about a
// quarter of a second of buffer. Ends the run with one message naming the
// device and the reason when it cannot be opened, and the rate when it is the
// rate that the device refuses.
void openDevice(int rate, int bits);

// Whether openDevice has opened the device for this run.
bool playingOnDevice();

// Plays len bytes of whole frames, returning once the device has taken them
// all: the device's pace is the loop's. bytes_left is what the run has still
// to play, these bytes included (0 or less: no end). The sound has no hard
// edge: it fades in over FADE_MS when playing starts or starts again (after
// a pause, or after the device ran dry), and out over the last FADE_MS
// before the end. An underrun (a busy machine, a stopped process) is
// recovered and playing goes on; a device that goes away ends the run with a
// message. After a stop signal the sound fades out here, the queued sound
// plays out and the signal is raised again; after SIGTSTP it fades out, the
// queue plays and the process pauses.
void playOnDevice(const void* data, int len, long long bytes_left);

// Plays everything queued to its last frame. A stop signal that came in the
// meantime is raised again once the sound has ended.
void drainDevice();

// For the stop-signal handler: true when the device takes the stop over (it
// fades the sound out at its next write and then raises sig again; whatever
// the device does, the process ends within STOP_LIMIT_MS, core/stop_signals.h), false when the
// handler must stop at once: nothing is playing, or the device is already
// stopping (a second signal ends the run without waiting). Async-signal-safe.
bool deviceTakesStop(int sig);

// For the SIGTSTP handler: true when the device takes the pause over (it
// fades the sound out, lets the queue play and pauses the process), false
// when the handler must pause at once. Async-signal-safe.
bool deviceTakesPause();

// For the SIGCONT handler: the process goes on. Async-signal-safe.
void deviceContinues();

// Closes the device and forgets its state, for the state reset.
void resetDevice();

// The fades at the edges of the sound: long enough to be no click, short
// enough that a stop is heard at once.
constexpr int FADE_MS = 30;

}  // namespace pelorin
