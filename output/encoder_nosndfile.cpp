// A build without libsndfile: no encoded output. The command line is refused
// before anything is opened (encoderBuilt), so the rest is never reached.
#include "output/encoder.h"

namespace pelorin {

bool encoderBuilt() { return false; }
const char* startEncoder() { return "this build has no encoder"; }
bool encoderHoldsFile() { return false; }
const char* encoderDescription() { return ""; }
bool encodeBytes(const void*, int) { return false; }
bool finishEncoder() { return true; }
bool encoderTakesStop(int) { return false; }
void failEncoder() {}
void finishEncoderAtEnd() {}
void resetEncoder() { out_title.clear(); }

}  // namespace pelorin
