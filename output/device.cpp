#include "output/device.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/stop_signals.h"
#include "output/device_backend.h"

namespace pelorin {

namespace {
// About a quarter of a second queued: short enough that a stop is heard at
// once, long enough to ride out a busy moment of the machine.
constexpr int BUFFER_US = 250000;
// A stop or a pause waits this much beyond what the queued sound needs.
constexpr int QUEUE_MARGIN_MS = 100;
// Kept before a stop's deadline for closing the device, which writes out
// what a file device holds back.
constexpr int CLOSE_MS = 30;
// The longest wait at a time: a signal that another thread of the sound
// system took is noticed by then.
constexpr int WAIT_STEP_MS = 10;
// A rate converter holds back a few frames until more come (a sound server's
// holds 8 at 10 Hz): at the end, silence pushes them out, at rates so low
// that the fade-out is shorter than that.
constexpr long CONVERTER_FRAMES = 16;
// Frames handed over at a time: a stop that comes while the device waits
// fades from the next of them.
constexpr long CHUNK_FRAMES = 512;

// Where playing stands; ENDING from the last frame handed over on.
enum DeviceState : int { CLOSED, PLAYING, ENDING };

// The handlers write these; everything else happens on the main path.
std::atomic<int> state{CLOSED};
std::atomic<int> stop_signal{0};  // the stop signal being served
std::atomic<bool> pause_asked{false};
std::atomic<bool> continued{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers write the device's state");

const char* device_name = nullptr;
int device_rate = 44100;
int frame_bytes = 4;
bool eight_bit = false;
long fade_frames = 1;
// The gains of the fades: frames since playing began or began again (the
// fade-in), and frames of a fade-out still to play (-1: none under way).
long since_start = 0;
long out_left = -1;
std::uint8_t* fade_buf = nullptr;  // CHUNK_FRAMES frames, allocated at open

[[noreturn]] void deviceFailed(const char* reason) {
  error("Sound device \"%s\" stopped working: %s", shownText(device_name).c_str(), reason);
}

void sleepMs(int ms) {
  timespec step{0, ms * 1000000L};
  nanosleep(&step, nullptr);
}

// The gain of frame k of the next frames, in fade_frames-ths: each fade is a
// straight line to 0, and where they meet the lowest holds. left is the
// frames of the run from frame 0 on, or -1 without an end.
long gainOf(long k, long long left) {
  long gain = std::min(fade_frames, since_start + k);
  if (left >= 0) gain = static_cast<long>(std::min<long long>(gain, left - 1 - k));
  if (out_left >= 0) gain = std::min(gain, out_left - 1 - k);
  return std::max(gain, 0L);
}

// Whether frames frames from here on all play at full level.
bool unfaded(long frames, long long left) {
  return since_start >= fade_frames && out_left < 0 && (left < 0 || left - frames >= fade_frames);
}

// The gain of frame k applied to its samples; truncated toward zero, and for
// 8-bit samples around the silence at 128.
void fadeFrames(const std::uint8_t* data, long frames, long long left) {
  for (long k = 0; k < frames; ++k) {
    long long gain = gainOf(k, left);
    for (int c = 0; c < 2; ++c) {
      long i = k * 2 + c;
      if (eight_bit) {
        long long centred = data[i] - 128;
        fade_buf[i] = static_cast<std::uint8_t>(128 + centred * gain / fade_frames);
      } else {
        std::int16_t s;
        std::memcpy(&s, data + i * 2, 2);
        auto out = static_cast<std::int16_t>(s * gain / fade_frames);
        std::memcpy(fade_buf + i * 2, &out, 2);
      }
    }
  }
}

// What the queued sound needs to play, and QUEUE_MARGIN_MS more.
int queueMs() {
  long long queued = backendQueued();
  return static_cast<int>(std::min(60000LL, queued * 1000 / device_rate)) + QUEUE_MARGIN_MS;
}

// Waits until the queued sound has played, within the stop's deadline,
// brought forward to what the queue needs; CLOSE_MS of it is kept for the close.
void waitForQueueToStop() {
  int need = queueMs() + CLOSE_MS;
  if (need < stopDeadlineLeft()) armStopDeadline(need, stop_signal);
  while (backendQueued() > 0 && stopDeadlineLeft() > CLOSE_MS) sleepMs(WAIT_STEP_MS);
}

// The fade is out: let the queued sound play to its end, then stop by the
// signal that asked for it. Past the deadline the process ends from the
// deadline's signal, wherever the sound system holds it.
[[noreturn]] void finishStop() {
  int sig = stop_signal;
  backendStart();
  waitForQueueToStop();
  backendClose();
  raise(sig);
  finish(128 + sig);  // only when the handler did not end the process
}

// The fade is out for Ctrl-Z: the queue plays, the process pauses, and
// playing starts again from silence once it goes on.
void pauseAfterFade() {
  backendStart();
  int need = queueMs();
  for (int waited = 0; waited < need && backendQueued() > 0 && stop_signal == 0; waited += WAIT_STEP_MS)
    sleepMs(WAIT_STEP_MS);
  if (stop_signal != 0) finishStop();
  pauseProcess();
  pause_asked = false;
  continued = false;
  out_left = -1;
  since_start = 0;
}

// Hands frames frames of silence to the device.
void playSilence(long frames) {
  if (frames <= 0) return;
  std::memset(fade_buf, eight_bit ? 128 : 0, static_cast<std::size_t>(std::min(frames, CHUNK_FRAMES)) * frame_bytes);
  while (frames > 0 && stop_signal == 0) {
    long done = backendPlay(fade_buf, std::min(frames, CHUNK_FRAMES));
    if (done == BACKEND_FAILED) deviceFailed(backendFailure());
    if (done == 0) backendWait(WAIT_STEP_MS);
    if (done > 0) frames -= done;
  }
}

// What the signals asked for, between two hand-overs to the device.
void serveSignals() {
  // After a stop from outside (SIGSTOP) the device ran dry: begin again from silence.
  if (continued.exchange(false) && backendQueued() < fade_frames) since_start = 0;
  if (out_left < 0 && (stop_signal != 0 || pause_asked)) out_left = fade_frames;
  if (out_left != 0) return;
  if (stop_signal != 0) finishStop();
  pauseAfterFade();
}
}  // namespace

bool deviceBuilt() { return backendBuilt(); }

const char* deviceName() {
  const char* named = std::getenv("AUDIODEV");
  return named && *named ? named : "default";
}

void openDevice(int rate, int bits) {
  device_name = deviceName();
  device_rate = rate;
  eight_bit = bits == 8;
  frame_bytes = eight_bit ? 2 : 4;
  OpenFailure failed = backendOpen(device_name, rate, bits, BUFFER_US);
  if (failed.reason) {
    const char* hint = tty_stderr ? "\nUse -o FILE to write to a file, or -O to write to standard output." : "";
    if (failed.rate_refused)
      error("Can't open sound device \"%s\" at %d Hz: %s%s", shownText(device_name).c_str(), rate, failed.reason, hint);
    error("Can't open sound device \"%s\": %s%s", shownText(device_name).c_str(), failed.reason, hint);
  }
  fade_frames = std::max(1L, static_cast<long>(static_cast<long long>(rate) * FADE_MS / 1000));
  fade_buf = static_cast<std::uint8_t*>(CAlloc(static_cast<std::size_t>(CHUNK_FRAMES) * frame_bytes));
  since_start = 0;
  out_left = -1;
  state = PLAYING;
}

bool playingOnDevice() { return state != CLOSED; }

void playOnDevice(const void* data, int len, long long bytes_left) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  long frames = len / frame_bytes;
  long long left = bytes_left > 0 ? bytes_left / frame_bytes : -1;
  while (frames > 0) {
    serveSignals();
    long n = std::min(frames, CHUNK_FRAMES);
    if (out_left > 0) n = std::min(n, out_left);
    const std::uint8_t* chunk = at;
    if (!unfaded(n, left)) {
      fadeFrames(at, n, left);
      chunk = fade_buf;
    }
    long done = backendPlay(chunk, n);
    if (done == BACKEND_FAILED) deviceFailed(backendFailure());
    if (done == BACKEND_RESTARTED) {
      since_start = 0;  // it ran dry: what follows starts from silence
      continue;
    }
    if (done == 0) {
      backendWait(WAIT_STEP_MS);
      continue;
    }
    since_start += done;
    if (out_left > 0) out_left -= done;
    if (left > 0) left -= done;
    at += done * frame_bytes;
    frames -= done;
  }
}

void drainDevice() {
  state = ENDING;
  playSilence(CONVERTER_FRAMES - fade_frames);
  for (;;) {
    if (stop_signal != 0) finishStop();
    long drained = backendDrain();
    if (stop_signal != 0) finishStop();
    if (drained == BACKEND_FAILED) deviceFailed(backendFailure());
    if (drained == 1) break;
  }
  state = CLOSED;
  backendClose();
}

bool deviceTakesStop(int sig) {
  if (state == CLOSED) return false;
  int none = 0;
  if (!stop_signal.compare_exchange_strong(none, sig)) return false;
  armStopDeadline(STOP_LIMIT_MS, sig);
  return true;
}

bool deviceTakesPause() {
  if (state != PLAYING || stop_signal != 0) return false;
  pause_asked = true;
  return true;
}

void deviceContinues() {
  if (state != CLOSED) continued = true;
}

void resetDevice() {
  armStopDeadline(-1, 0);
  backendClose();
  state = CLOSED;
  stop_signal = 0;
  pause_asked = false;
  continued = false;
  std::free(fade_buf);
  fade_buf = nullptr;
  since_start = 0;
  out_left = -1;
}

}  // namespace pelorin
