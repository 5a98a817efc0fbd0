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
// Keys are looked for at most this often: soon enough for a person, and the
// device's waits, every 10 ms, then cost no system calls of their own.
constexpr long long READ_EVERY_MS = 50;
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
  while_device_waits = readKeys;
}

void readKeys() {
  if (!reading) return;
  long long at = monotonicMs();
  if (at - last_read_ms < READ_EVERY_MS) return;
  last_read_ms = at;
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
