// The check that the timeline adds up to one day.
#pragma once

namespace pelorin {

// Ends the run, listing the intervals of 12 hours or more on standard error,
// when the ring's periods add up to more than one day.
void checkDayLength();

}  // namespace pelorin
