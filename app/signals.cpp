#include "app/signals.h"

#include <signal.h>

#include "core/key_modes.h"
#include "core/stop_signals.h"
#include "display/status.h"
#include "output/device.h"
#include "output/sink.h"
#include "output/wav_header.h"

namespace pelorin {

namespace {
// Only async-signal-safe calls from here on.
void onStopSignal(int sig) {
  // Sound that is cut off clicks: the device fades it out and raises sig again.
  if (outputTakesStop(sig)) return;
  runStopSteps();
  endBySignal(sig);
}

// Sound that is cut off clicks here too: the device fades it out, lets the
// queue play and then pauses the process itself.
void onPauseSignal(int) {
  if (outputTakesPause()) return;
  pauseProcess();
  devicePausedAtOnce();
}

void onContinueSignal(int) { outputContinues(); }
}  // namespace

void runStopSteps() {
  keyModesOff();
  fixWavSizes();
  endStatusLineOnSignal();
  reportClippingOnSignal();
}

void installSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  setStopDeadlineSteps(runStopSteps);
  handleStopSignals(onStopSignal);
  handlePauseSignals(onPauseSignal, onContinueSignal);
}

}  // namespace pelorin
