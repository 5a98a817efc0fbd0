#include "timeline/ring.h"

#include <cstdlib>

#include "core/cache_line.h"
#include "core/fatal.h"

namespace pelorin {

// Moved on by a parallel render's control pass as each period begins: it
// starts a cache line, away from what the render's workers read.
alignas(CACHE_LINE) Period* per = nullptr;

namespace {
Period* newPeriod() { return static_cast<Period*>(CAlloc(sizeof(Period))); }

void linkBetween(Period* p, Period* before, Period* after) {
  p->prev = before;
  p->next = after;
  before->next = p;
  after->prev = p;
}
}  // namespace

Period* appendPeriod() {
  Period* p = newPeriod();
  if (!per) {
    p->next = p->prev = p;
    per = p;
  } else {
    linkBetween(p, per->prev, per);
  }
  return p;
}

Period* insertAfter(Period* at) {
  Period* p = newPeriod();
  linkBetween(p, at, at->next);
  return p;
}

void removePeriod(Period* p) {
  p->prev->next = p->next;
  p->next->prev = p->prev;
  std::free(p);
}

Period* firstOfDay() {
  Period* first = per;
  if (!ringIsSingle())
    while (first->prev->time < first->time) first = first->next;
  return first;
}

void freeRing() {
  if (!per) return;
  per->prev->next = nullptr;  // open the ring so the walk ends
  while (per) {
    Period* next = per->next;
    std::free(per);
    per = next;
  }
}

namespace {
bool voiceSounds(const Voice& v) { return v.kind != VOICE_OFF && v.amp != 0; }
}  // namespace

bool periodIsSilent(const Period& p) {
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (voiceSounds(p.start[i]) || voiceSounds(p.end[i])) return false;
  return true;
}

const Period* nextSounding(const Period* from) {
  const Period* p = from;
  do {
    if (!periodIsSilent(*p)) return p;
    p = p->next;
  } while (p != from);
  return nullptr;
}

}  // namespace pelorin
