#include "synth/volume.h"

#include <algorithm>
#include <atomic>

namespace pelorin {
namespace {
std::atomic<int> tenths{0};
std::atomic<bool> muted_now{false};
}  // namespace
void setVolume(int tenths_db) { tenths = std::clamp(tenths_db, -600, 200); }
int volumeTenths() { return tenths; }
void setMuted(bool muted) { muted_now = muted; }
bool volumeMuted() { return muted_now; }
}  // namespace pelorin
