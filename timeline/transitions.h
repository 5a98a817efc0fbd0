// Turns the raw ring of tone-set periods and transition slots into the final
// 24-hour timeline.
#pragma once

#include "core/records.h"

namespace pelorin {

// Times, widens and fills the transitions, merges periods that change
// nothing, checks that the ring adds up to one day, and with -D lists it and
// ends the run with status 0.
void correctPeriods();

// Gives every pending transition slot the time of the tone-set that follows it.
void timeTransitions();

// Widens every timed slot to 60 s around the incoming tone-set's time, within
// the lengths of the two periods it joins.
void widenTransitions();

// Fills every transition with start and end voices by the fade codes of the
// two tone-sets it joins, keeping a midpoint period where voices pass through
// silence.
void fillTransitions();

// Fills the one transition t (a timed or sliding slot).
void fillTransition(Period* t);

}  // namespace pelorin
