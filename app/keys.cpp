#include "app/keys.h"

#include <time.h>
#include <unistd.h>

#include "core/key_modes.h"
#include "core/settings.h"
#include "display/status.h"
#include "output/device.h"
#include "synth/volume.h"

namespace pelorin {

bool sequence_on_stdin = false;

namespace {
// A volume key moves it by 1 dB.
constexpr int VOLUME_STEP_TENTHS = 10;
// The loop looks for keys at most this often, for when the device never
// waits; while it waits, the device reads them as they are typed.
constexpr long long READ_EVERY_MS = 200;
long long last_read_ms = -READ_EVERY_MS;

long long monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool reading = false;

void togglePause() {
  if (devicePaused())
    deviceResume();
  else
    devicePause();
}

// What one key does; false for a key that means nothing here.
bool act(char key) {
  switch (key) {
    case ' ':
    case 'p':
      togglePause();
      return true;
    case 'q':
      deviceQuit();
      return true;
    case '9':
    case '-':
      setVolume(volumeTenths() - VOLUME_STEP_TENTHS);
      return true;
    case '0':
    case '+':
    case '=':
      setVolume(volumeTenths() + VOLUME_STEP_TENTHS);
      return true;
    case 'm':
      setMuted(!volumeMuted());
      return true;
    default:
      return false;
  }
}
}  // namespace

void startKeys() {
  if (opt_Q || sequence_on_stdin || !playingOnDevice() || !isatty(0)) return;
  // In the background the keys wait for the foreground (keyModesAgain).
  keyModesOn();
  reading = true;
  device_keys = DeviceKeys{0, keyModesActive, takeKeys};
}

void readKeys() {
  if (!reading || monotonicMs() - last_read_ms < READ_EVERY_MS) return;
  takeKeys();
}

void takeKeys() {
  if (!reading) return;
  last_read_ms = monotonicMs();
  // In the background a read would stop the process.
  if (!inForeground()) {
    keyModesLeft();
    return;
  }
  if (!keyModesActive()) keyModesAgain();
  char keys[64];
  ssize_t got = read(0, keys, sizeof keys);
  bool changed = false;
  for (ssize_t i = 0; i < got; ++i) changed = act(keys[i]) || changed;
  if (changed) status();
}

bool readingKeys() { return reading; }

void stopKeys() {
  reading = false;
  sequence_on_stdin = false;
  last_read_ms = -READ_EVERY_MS;
  resetKeyModes();
}

}  // namespace pelorin
