// A build without a sound system: there is no device to play on, and the
// output setup says so before it would open one.
#include "output/device_backend.h"

namespace pelorin {

bool backendBuilt() { return false; }
const char* backendOpen(const char*, int, int, int) { return "this build has no sound system"; }
long backendPlay(const void*, long) { return -1; }
const char* backendDrain() { return nullptr; }
const char* backendFailure() { return "this build has no sound system"; }
void backendClose() {}

}  // namespace pelorin
