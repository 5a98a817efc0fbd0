// The colours of the picture.
#pragma once

#include <string>

namespace pelorin {

// The fill colour for a binaural beat of beat Hz (its magnitude counts), as
// "#rrggbb": violet for slow delta beats through blue, green and amber to red
// for fast gamma beats, continuous on a logarithmic scale.
std::string beatColor(double beat);

constexpr const char* PINK_COLOR = "#e26d9c";
constexpr const char* WHITE_COLOR = "#94a3b8";
constexpr const char* BROWN_COLOR = "#8b5a3c";
constexpr const char* BED_COLOR = "#2c7a7b";  // a sound file's bed
constexpr const char* BELL_COLOR = "#b7791f";
constexpr const char* QUIET_COLOR = "#9ca3af";
constexpr const char* TRANSITION_COLOR = "#4b5563";

// The page: its ground, its text and the lines that structure it.
constexpr const char* PAPER = "#ffffff";
constexpr const char* INK = "#1f2937";
constexpr const char* MUTED = "#6b7280";
constexpr const char* LANE_BG = "#f4f6fa";
constexpr const char* GRID_MAJOR = "#b8c0cc";
constexpr const char* GRID_MINOR = "#e3e7ee";
constexpr const char* LEVEL_LINE = "#dde2ea";
constexpr const char* BOUNDARY_LINE = "#aab3c2";
// The periods alternate two shades; a slide is hatched in two tones of amber.
constexpr const char* PERIOD_SHADE_DARK = "#d3dbe8";
constexpr const char* PERIOD_SHADE_LIGHT = "#e2e8f1";
constexpr const char* SLIDE_HATCH_BG = "#fde9c8";
constexpr const char* SLIDE_HATCH_STRIPE = "#f5c97a";

// The beats at which the scale's colours are anchored, lowest first.
constexpr double BEAT_SCALE_MIN = 1.0;
constexpr double BEAT_SCALE_MAX = 35.0;

}  // namespace pelorin
