#include "output/device.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "core/quoting.h"
#include "output/device_backend.h"

namespace pelorin {

namespace {
// About a quarter of a second queued: short enough that a stop is heard at
// once, long enough to ride out a busy moment of the machine.
constexpr int BUFFER_US = 250000;

// Where playing stands. A stop signal moves PLAYING to STOP_ASKED (or marks a
// drain), from the handler; everything else moves on the main path.
enum DeviceState : int { CLOSED, PLAYING, STOP_ASKED, FADING, DRAINING, STOPPING };

std::atomic<int> state{CLOSED};
std::atomic<int> pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop-signal handler writes the device's state");

const char* device_name = nullptr;
int frame_bytes = 4;
int eight_bit = 0;
int fade_frames = 1;
int fade_left = 0;
std::uint8_t* fade_buf = nullptr;  // fade_frames frames, allocated at open

[[noreturn]] void deviceFailed(const char* reason) {
  error("Sound device \"%s\" stopped working: %s", shownText(device_name).c_str(), reason);
}

// Hands every frame to the device, whatever the stop state.
void playAll(const std::uint8_t* at, long frames) {
  while (frames > 0) {
    long done = backendPlay(at, frames);
    if (done < 0) deviceFailed(backendFailure());
    at += done * frame_bytes;
    frames -= done;
  }
}

// The gain falls linearly from just below 1 to 0 at the fade's last frame.
int faded(int sample, long gain_left) { return static_cast<int>(sample * gain_left / fade_frames); }

// Plays up to frames frames of data with the fade applied; returns how many.
long playFaded(const std::uint8_t* data, long frames) {
  long n = std::min<long>(frames, fade_left);
  for (long i = 0; i < n; ++i) {
    long gain_left = fade_left - 1 - i;
    for (int c = 0; c < 2; ++c) {
      if (eight_bit) {
        int centred = data[i * 2 + c] - 128;
        fade_buf[i * 2 + c] = static_cast<std::uint8_t>(128 + faded(centred, gain_left));
      } else {
        std::int16_t s;
        std::copy_n(data + (i * 2 + c) * 2, 2, reinterpret_cast<std::uint8_t*>(&s));
        auto out = static_cast<std::int16_t>(faded(s, gain_left));
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&out), 2, fade_buf + (i * 2 + c) * 2);
      }
    }
  }
  playAll(fade_buf, n);
  fade_left -= static_cast<int>(n);
  return n;
}

// The fade is out: let the queued sound play to its end, then stop by the
// signal that asked for it. A second signal from here on stops at once.
[[noreturn]] void stopAfterFade() {
  state = STOPPING;
  backendDrain();
  int sig = pending_signal;
  raise(sig);
  finish(128 + sig);  // only when the handler did not end the process
}
}  // namespace

bool deviceBuilt() { return backendBuilt(); }

const char* deviceName() {
  const char* named = std::getenv("AUDIODEV");
  return named && *named ? named : "default";
}

void openDevice(int rate, int bits) {
  device_name = deviceName();
  eight_bit = bits == 8;
  frame_bytes = eight_bit ? 2 : 4;
  if (const char* reason = backendOpen(device_name, rate, bits, BUFFER_US))
    error("Can't open sound device \"%s\": %s%s", shownText(device_name).c_str(), reason,
          tty_stderr ? "\nUse -o FILE to write to a file, or -O to write to standard output." : "");
  fade_frames = std::max(1, static_cast<int>(static_cast<long long>(rate) * FADE_MS / 1000));
  fade_buf = static_cast<std::uint8_t*>(CAlloc(static_cast<std::size_t>(fade_frames) * frame_bytes));
  state = PLAYING;
}

bool playingOnDevice() { return state != CLOSED; }

void playOnDevice(const void* data, int len) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  long frames = len / frame_bytes;
  while (frames > 0) {
    int asked = STOP_ASKED;
    if (state.compare_exchange_strong(asked, FADING)) fade_left = fade_frames;
    long done = state == FADING ? playFaded(at, frames) : backendPlay(at, frames);
    if (done < 0) deviceFailed(backendFailure());
    if (state == FADING && fade_left == 0) stopAfterFade();
    at += done * frame_bytes;
    frames -= done;
  }
}

void drainDevice() {
  int playing = PLAYING;
  if (!state.compare_exchange_strong(playing, DRAINING)) {
    // A stop came with the last block: its fade is the sound's end.
    int asked = STOP_ASKED;
    if (!state.compare_exchange_strong(asked, DRAINING)) return;
  }
  if (const char* reason = backendDrain()) deviceFailed(reason);
  if (pending_signal != 0) stopAfterFade();
  state = CLOSED;
  backendClose();
}

bool deviceTakesStop(int sig) {
  int playing = PLAYING;
  if (state.compare_exchange_strong(playing, STOP_ASKED)) {
    pending_signal = sig;
    return true;
  }
  int none = 0;
  return state == DRAINING && pending_signal.compare_exchange_strong(none, sig);
}

void resetDevice() {
  backendClose();
  state = CLOSED;
  pending_signal = 0;
  std::free(fade_buf);
  fade_buf = nullptr;
  fade_left = 0;
}

}  // namespace pelorin
