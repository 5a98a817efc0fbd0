// Turns the raw ring of tone-set periods and transition slots into the final
// 24-hour timeline.
#pragma once

namespace pelorin {

// Times, widens and fills the transitions, merges periods that change
// nothing, checks that the ring adds up to one day, and with -D lists it and
// ends the run with status 0.
void correctPeriods();

}  // namespace pelorin
