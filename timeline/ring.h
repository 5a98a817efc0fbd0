// The circular, doubly linked ring of periods that makes the timeline.
#pragma once

#include "core/records.h"

namespace pelorin {

// The designated period: the first one read while the sequence is read, the
// period in force at now during playback. Null until the first period exists.
extern Period* per;

// A fresh zeroed period, inserted just before per (at the end of the ring in
// reading order); it forms the ring alone when per is null.
Period* appendPeriod();

// Links a fresh zeroed period directly after at.
Period* insertAfter(Period* at);

// Unlinks p from its neighbours and frees it; per must not designate it.
void removePeriod(Period* p);

// True when the ring holds a single period.
inline bool ringIsSingle() { return per->next == per; }

// The period at which the day's order begins: from per forward, the first one
// whose predecessor does not start earlier; per itself for a ring of one.
// per must not be null.
Period* firstOfDay();

// True when no voice of p sounds from its start to its end: every slot off or
// at amplitude 0 at both ends.
bool periodIsSilent(const Period& p);

// The first period from from forward, once round the ring, in which a voice
// sounds; null when every period is silent.
const Period* nextSounding(const Period* from);

// Frees every period of the ring and sets per to null.
void freeRing();

}  // namespace pelorin
