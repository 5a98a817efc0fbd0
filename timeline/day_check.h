// The check that the timeline adds up to one day.
#pragma once

namespace pelorin {

// The sum of all period lengths around the ring, in ms (64-bit: rings whose
// times run backwards many times reach many days).
long long ringLength();

// Ends the run, listing the intervals of 12 hours or more on standard error,
// when the ring's periods add up to more than one day.
void checkDayLength();

}  // namespace pelorin
