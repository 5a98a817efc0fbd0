// What a sound system offers the device sink (output/device.h). Exactly one
// implementation is built: ALSA (device_alsa.cpp) where the build found it,
// otherwise none (device_none.cpp). Another system (CoreAudio, WASAPI) is one
// more file that implements these five.
#pragma once

namespace pelorin {

// Whether this build has a sound system.
bool backendBuilt();

// Opens name for interleaved stereo frames (bits 16: signed, host byte order;
// 8: unsigned) at rate, with about buffer_us microseconds of buffer, writes
// blocking. Returns null when it is open, else the reason it is not.
const char* backendOpen(const char* name, int rate, int bits, int buffer_us);

// Hands up to frames frames to the device, waiting while its buffer is full.
// Returns the frames taken: 0 when a signal interrupted the wait or an
// underrun was recovered, -1 when the device is gone (backendFailure says why).
long backendPlay(const void* data, long frames);

// Waits until everything handed to the device has been played. Returns null,
// or the reason the device failed.
const char* backendDrain();

// The reason of the last failure of backendPlay.
const char* backendFailure();

// Closes the device, when one is open.
void backendClose();

}  // namespace pelorin
