#include "output/sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/standard_fds.h"
#include "core/stop_signals.h"
#include "output/device.h"
#include "output/encoder.h"
#include "output/gather.h"
#include "output/raw_output.h"
#include "output/wav_header.h"

namespace pelorin {

namespace {
// The sound device's entries around the device sink (output/device.h).
bool startDevice() {
  if (!opt_Q)
    std::fprintf(stderr, "Playing %d-bit audio at %d Hz on sound device \"%s\"\n", out_mode == 0 ? 8 : 16, out_rate,
                 shownText(deviceName()).c_str());
  return true;
}

bool writeDevice(const void* data, int len) {
  playOnDevice(data, len, byte_count);
  out_written += len;
  return true;
}

bool drainDeviceOutput() {
  drainDevice();
  return true;
}

void failDevice() {}  // the device's own failures end the run with their message

constexpr OutputKind RAW_OUTPUT{"raw", startRaw, writeRawOutput, drainRaw, takeRawStop, failRaw, finishRaw};
constexpr OutputKind WAV_OUTPUT{"WAV", writeWAV, writeRawOutput, drainRaw, takeWavStop, failWav, finishWav};
constexpr OutputKind ENCODED_OUTPUT{"encoded",        startEncodedOutput, encodeBytes,       finishEncoder,
                                    encoderTakesStop, failEncoder,        finishEncoderAtEnd};
constexpr OutputKind DEVICE_OUTPUT{"device",        startDevice, writeDevice,  drainDeviceOutput,
                                   deviceTakesStop, failDevice,  fadeOutDevice};

// Where the output stands. A stop signal's handler reads it: before the
// output is open and once it has ended, the handler ends the run itself;
// while it finishes, a stop waits for the finish (within the deadline).
enum Phase : int { CLOSED, OPEN, FINISHING, ENDED };
std::atomic<const OutputKind*> kind{&RAW_OUTPUT};
std::atomic<int> phase{CLOSED};
static_assert(std::atomic<const OutputKind*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the stop-signal handler reads the output's kind and phase");

// Messages written to the file that is also the output would land in the
// audio, or the audio on them. Quiet, only a fatal message can reach standard
// error, and it ends the run.
void refuseStandardErrorAsOutput() {
  struct stat err {};
  if (opt_Q || fstat(2, &err) != 0 || !S_ISREG(err.st_mode)) return;
  if (outputIsFile(err.st_dev, err.st_ino))
    error("Output file \"%s\" is standard error", opt_O ? "-" : shownText(opt_o).c_str());
}

const OutputKind& openOutput() {
  if (opt_O) {
    openStandardOutput();
    return opt_W ? WAV_OUTPUT : RAW_OUTPUT;
  }
  if (!opt_o) {
    if (!deviceBuilt())
      error(
          "Direct output to soundcard not supported on this platform.\n"
          "Use -o or -O to write raw data, or -Wo or -WO to write a WAV file.");
    out_fd = -1;
    openDevice(out_rate, out_mode == 0 ? 8 : 16);
    return DEVICE_OUTPUT;
  }
  bool encoded = formatRow(runFormat()).encoded;
  // A WAV made here is no WAV until its header is in it, and an encoded file
  // none until its encoder holds it: the stop signals wait until then.
  openOutputFile(opt_W || encoded);
  return encoded ? ENCODED_OUTPUT : opt_W ? WAV_OUTPUT : RAW_OUTPUT;
}

// A stop that the output took is finished on the main path.
[[noreturn]] void endByStop() {
  phase = FINISHING;
  kind.load()->finish();
  phase = ENDED;
  endByTakenStop();
}
}  // namespace

void setup_device() {
  refuseStandardErrorAsOutput();
  const OutputKind& chosen = openOutput();
  kind = &chosen;
  sizeBlock();
  phase = OPEN;
}

const OutputKind& outputKind() { return *kind.load(); }

void startOutput() {
  if (!kind.load()->start()) outputFailed();
}

void writeOut(const void* data, int len) {
  if (stopTaken() != 0) endByStop();
  if (!kind.load(std::memory_order_relaxed)->write(data, len)) outputFailed();
}

void endOutput() {
  if (!kind.load()->drain()) outputFailed();
  phase = ENDED;
  // A stop that came while the output ended (the device's own, too, which
  // may take one after its last look) ends the run by its signal.
  if (stopUnderWay() != 0) endByTakenStop();
}

void finishOutput() {
  int open = OPEN;
  if (!phase.compare_exchange_strong(open, FINISHING)) return;
  kind.load()->finish();
  phase = ENDED;
  if (stopTaken() != 0) endByTakenStop();
}

bool outputTakesStop(int sig) {
  switch (phase.load()) {
    case OPEN:
      return kind.load()->take_stop(sig);
    case FINISHING:
      return takeStop(sig);
    default:
      return false;
  }
}

bool outputTakesPause() { return deviceTakesPause(); }

void outputContinues() { deviceContinues(); }

void outputFailed() {
  phase = FINISHING;
  kind.load()->fail();
  phase = ENDED;
  releaseStopSignals();
  error("Output error");
}

void resetOutput() {
  releaseStopSignals();
  resetStopTaken();
  resetEncoder();
  resetGather();
  resetDevice();
  resetWavHeader();
  resetDestination();
  kind = &RAW_OUTPUT;
  phase = CLOSED;
}

}  // namespace pelorin
