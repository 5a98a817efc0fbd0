// What a sound system offers the device sink (output/device.h). Exactly one
// implementation is built: ALSA (device_alsa.cpp) where the build found it,
// otherwise none (device_none.cpp). Another system (CoreAudio, WASAPI) is one
// more file that implements these.
#pragma once

#include <poll.h>

namespace pelorin {

// Whether this build has a sound system.
bool backendBuilt();

// Why a device could not be opened: the reason, and whether it is the rate
// that the device refuses (with the rate, the user knows what to change).
struct OpenFailure {
  const char* reason = nullptr;  // null: the device is open
  bool rate_refused = false;
};

// Opens name for interleaved stereo frames (bits 16: signed, host byte order;
// 8: unsigned) at rate, converting the rate where the device cannot take it,
// with about buffer_us microseconds of buffer. Its calls return at once where
// the system allows: the waiting is the caller's, on backendPollFds.
OpenFailure backendOpen(const char* name, int rate, int bits, int buffer_us);

// What backendPlay returns besides a count of frames.
constexpr long BACKEND_FAILED = -1;     // the device is gone: backendFailure says why
constexpr long BACKEND_RESTARTED = -2;  // it had run dry, and plays again from silence

// Hands up to frames frames to the device, as many as it takes now (0 when
// its buffer is full or a signal came).
long backendPlay(const void* data, long frames);

// The descriptors that poll watches for room in the device's buffer,
// written into fds (at most max); their count, 0 when the device offers none.
int backendPollFds(pollfd* fds, int max);

// Whether what poll returned for those descriptors means that the device
// takes frames again (or has failed, which the next backendPlay says).
bool backendHasRoom(pollfd* fds, int count);

// The frames handed over that have not been heard yet; 0 when nothing is
// queued or the system cannot tell.
long backendQueued();

// Starts playing what is queued when the device still waits for a full
// buffer before it starts by itself.
void backendStart();

// Waits until everything handed to the device has been played. Returns 1
// then, 0 when a signal interrupted the wait, BACKEND_FAILED when the device
// failed.
long backendDrain();

// The reason of the last failure of backendPlay or backendDrain.
const char* backendFailure();

// Closes the device, when one is open; what a device holds back (a file
// device's last part) is written out.
void backendClose();

}  // namespace pelorin
