// The tone-set names behind the periods of the final timeline.
#pragma once

#include "core/records.h"

namespace pelorin {

// The name of the newest tone-set definition whose voices p plays throughout,
// or null when p is a transition or matches no definition. A bell of the
// definition may be silent in p, since transitions move bells to their
// midpoints.
const char* tonesetName(const Period* p);

}  // namespace pelorin
