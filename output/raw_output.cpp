/*
 * Passes sample bytes through the gathering batch or straight to the write call, and flushes that
 * batch at both the normal drain and the early finish.
 */
#include "output/raw_output.h"

#include <cstdio>

#include "core/settings.h"
#include "core/stop_signals.h"
#include "output/destination.h"
#include "output/gather.h"

namespace pelorin {

void startRawWrites() { startGathering(); }

bool startRaw() {
  startRawWrites();
  if (!emptyOutputFile()) return false;
  if (!opt_Q)
    std::fprintf(stderr, "Outputting %d-bit raw audio data at %d Hz with %d-sample blocks, %d ms per block\n",
                 out_mode == 0 ? 8 : 16, out_rate, out_blen / 2, out_buf_ms);
  return true;
}

bool writeRawOutput(const void* data, int len) {
  // A false here can concern bytes from earlier calls, since a batch is written only once it
  // fills.
  if (gathering()) return gatherOut(static_cast<const char*>(data), len);
  return writeRaw(data, len);
}

bool drainRaw() { return flushOutput(); }

bool takeRawStop(int sig) { return takeStop(sig); }

void failRaw() {}

void finishRaw() {
  // Flushed before the test below: a gathered run shorter than one batch has written no samples
  // until now.
  bool flushed = flushOutput();
  (void)flushed;  // the run ends already, with its own message or signal
  if (out_written == 0) discardCreatedOutput();
}

}  // namespace pelorin
