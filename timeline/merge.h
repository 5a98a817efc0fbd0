// Merging periods that change nothing.
#pragma once

#include "core/records.h"

namespace pelorin {

// True when voices a and b are equal for playback: the same kind, and the
// values that kind plays compare exactly equal.
bool samePlayback(const Voice& a, const Voice& b);

// 1 when the eight voices of a and b are equal for playback: same kinds, and
// the values each kind plays compare exactly equal; else 0.
int voicesEq(const Voice* a, const Voice* b);

// Removes every period of length 0 and every constant period equal to a
// constant successor, which takes over its time. Gives exactly the result of
// repeated sweeps from per that restart after every removal, in linear time.
void mergePeriods();

}  // namespace pelorin
