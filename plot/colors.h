// The colours of the picture.
#pragma once

#include <string>

namespace pelorin {

// The fill colour for a binaural beat of beat Hz (its magnitude counts), as
// "#rrggbb": violet for slow delta beats through blue, green and amber to red
// for fast gamma beats, continuous on a logarithmic scale.
std::string beatColor(double beat);

constexpr const char* PINK_COLOR = "#e26d9c";
constexpr const char* BELL_COLOR = "#b7791f";
constexpr const char* QUIET_COLOR = "#9ca3af";

// The beats at which the scale's colours are anchored, lowest first.
constexpr double BEAT_SCALE_MIN = 1.0;
constexpr double BEAT_SCALE_MAX = 35.0;

}  // namespace pelorin
