// Stand-in for the master volume until it lands (declared API only).
#pragma once

namespace pelorin {
void setVolume(int tenths_db);
int volumeTenths();
void setMuted(bool muted);
bool volumeMuted();
}  // namespace pelorin
