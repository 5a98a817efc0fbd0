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
// rate that the device refuses; after OPEN_LIMIT_MS without an answer, with
// "the sound server does not answer". A stop signal meanwhile ends the run
// at once.
void openDevice(int rate, int bits);

// Whether openDevice has opened the device for this run.
bool playingOnDevice();

// Plays len bytes of whole frames, returning once the device has taken them
// all: the device's pace is the loop's. bytes_left is what the run has still
// to play, these bytes included (0 or less: no end). The sound has no hard
// edge: it fades in over FADE_MS when playing starts or starts again (after
// a pause, after the device ran dry or came back), after LEAD_IN_MS of
// silence, which is what a sound server drops of a stream that starts; it
// fades out over the last FADE_MS before the end. An underrun (a busy
// machine, a stopped process) is recovered and playing goes on. A device
// that goes away is said once on standard error (unless quiet); the rest of
// the bytes is dropped and the device is lost (deviceLost) until
// deviceReopened. After a
// stop signal the sound fades out here, the queued sound plays out and the
// signal is raised again; after SIGTSTP it fades out, the queue plays and
// the process pauses. A pause asked by devicePause fades out and waits
// here, the queue played, until deviceResume. In a run that keeps the time
// (deviceKeepsTime) the rest of the bytes is dropped after a pause or a stop
// of the process: what comes next is the loop's to choose.
void playOnDevice(const void* data, int len, long long bytes_left);

// The run keeps to the time of day: after a pause or a stop of the process
// the rest of the bytes handed over is dropped, for the loop to move on
// in time; otherwise playing goes on with them, from silence.
void deviceKeepsTime();

// What the device still has to play before the next frame handed over is
// heard: the frames queued, and the silence about to start a fade-in.
long deviceAheadFrames();

// Whether the frames queued still sound: a fade-out has not ended them, and
// no start from silence is due.
bool deviceSounding();

// Whether the next frames start from silence with a fade-in.
bool deviceStartsAfresh();

// The next frames handed over fade out over FADE_MS, and the rest of them
// is dropped; what follows starts from silence with a fade-in.
void deviceCutSound();

// What follows starts from silence with a fade-in (after the loop moved on
// in time).
void deviceStartAfresh();

// Whether the device has failed during the run and is not open again yet.
bool deviceLost();

// Tries, at most once a second and never waiting, to open a lost device
// again; true once it is open, what follows then starting from silence.
bool deviceReopened();

// The pause and the end that the keys ask for: the sound fades out, then the
// device waits, the queue played, until deviceResume (devicePause), or plays
// its queue out and the run ends with status 0 (deviceQuit). The keys are
// read while it waits (device_keys).
void devicePause();
void deviceResume();
bool devicePaused();
void deviceQuit();

// The keys, read while the device waits (for room, in a pause): the device
// watches fd while watched() says so, and calls read() once something came
// on it, or once a signal ended the wait (the process may be back in the
// foreground). Set once at start-up; read null: no keys.
struct DeviceKeys {
  int fd = -1;
  bool (*watched)() = nullptr;
  void (*read)() = nullptr;
};
extern DeviceKeys device_keys;

// The run ends otherwise than by its length or a stop (a bed that fails, a
// message, a lack of memory): the sound fades out from the last frame handed
// over, through the last FADE_MS of them played backwards, and what is
// queued plays to its end.
void fadeOutDevice();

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

// For the SIGTSTP handler, when it has paused the process itself (the device
// did not take the pause over, or its fade took too long): the pause is
// done. Async-signal-safe.
void devicePausedAtOnce();

// For the SIGCONT handler: the process goes on. Async-signal-safe.
void deviceContinues();

// Closes the device and forgets its state, for the state reset.
void resetDevice();

// The fades at the edges of the sound: long enough to be no click, short
// enough that a stop is heard at once.
constexpr int FADE_MS = 30;

// Zero frames before every fade-in: a sound server drops the first
// milliseconds of a stream that starts (4 to 14 ms measured), so that what it
// drops is silence and the whole ramp is heard.
constexpr int LEAD_IN_MS = 50;

// Opening the device gives up after this long: a sound server that is
// frozen would hold the opening forever.
constexpr int OPEN_LIMIT_MS = 5000;

}  // namespace pelorin
