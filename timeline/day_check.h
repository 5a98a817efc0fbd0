// The check that the timeline adds up to one day.
#pragma once

#include <optional>
#include <string>

namespace pelorin {

// When the ring's periods add up to more than one day, its intervals of 12
// hours or more, one "  hh:mm:ss -> hh:mm:ss" line each (perhaps none);
// nothing when they do not.
std::optional<std::string> overlongIntervals();

// Ends the run when the ring's periods add up to more than one day, listing
// the intervals of 12 hours or more on standard error.
void checkDayLength();

// Ends the run the same way with the intervals that overlongIntervals found
// earlier, when it found the ring too long.
void refuseOverlongDay(const std::optional<std::string>& intervals);

}  // namespace pelorin
