// The SVG picture of the final 24-hour timeline.
#pragma once

#include <string>

namespace pelorin {

// A self-contained SVG document of the timeline at per: time of day across,
// a band of periods on top, and one lane per voice slot in use showing its
// amplitude over the day, coloured by the binaural beat, with bell strikes,
// transition midpoints and slides marked. title names the sequence.
std::string plotTimeline(const std::string& title);

}  // namespace pelorin
