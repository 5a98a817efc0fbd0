#include "output/encoder.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/stop_signals.h"
#include "output/destination.h"

namespace pelorin {

bool startEncodedOutput() {
  // The encoder takes the frames from the first; a start it refuses leaves no
  // file that this run made.
  if (const char* reason = startEncoder()) {
    discardCreatedOutput();
    releaseStopSignals();
    error("Can't encode \"%s\": %s", shownText(opt_o).c_str(), reason);
  }
  // From here a stop finds the encoder holding the file (encoderTakesStop).
  releaseStopSignals();
  if (!opt_Q) std::fprintf(stderr, "Outputting %s\n", encoderDescription());
  return true;
}

}  // namespace pelorin
