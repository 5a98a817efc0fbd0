// A build without a sound system: there is no device to play on, and the
// output setup says so before it would open one.
#include "output/device_backend.h"

namespace pelorin {

bool backendBuilt() { return false; }
OpenFailure backendOpen(const char*, int, int, int) { return {"this build has no sound system", false}; }
long backendPlay(const void*, long) { return BACKEND_FAILED; }
int backendPollFds(pollfd*, int) { return 0; }
bool backendHasRoom(pollfd*, int) { return true; }
long backendQueued() { return 0; }
void backendStart() {}
long backendDrain() { return 1; }
const char* backendFailure() { return "this build has no sound system"; }
void backendClose() {}

}  // namespace pelorin
