// A build without libsndfile: no encoded output. The command line is refused
// before anything is opened (encoderBuilt), so the rest is never reached.
#include "output/encoder.h"

namespace pelorin {

bool encoderBuilt() { return false; }
const char* startEncoder() { return "this build has no encoder"; }
bool encoding() { return false; }
bool encoderHoldsFile() { return false; }
const char* encoderDescription() { return ""; }
void encodeBytes(const void*, int) {}
void finishEncoder() {}
bool encoderTakesStop(int) { return false; }
void resetEncoder() { out_title.clear(); }

}  // namespace pelorin
