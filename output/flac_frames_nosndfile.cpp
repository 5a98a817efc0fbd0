/*
 * Stands in for the encoder by taking no memory, marking each run as failed and refusing every
 * format.
 */
#include "output/flac_frames.h"

namespace pelorin {

void reserveFlacFrames(FlacFrames&, std::size_t) {}

bool encodeFlacFrames(FlacFrames& frames, const RawSamples&, int) {
  frames.failed = true;
  return false;
}

const char* flacRefusal(int, int) { return "this build has no FLAC encoder"; }

const char* flacVendor() { return ""; }

}  // namespace pelorin
