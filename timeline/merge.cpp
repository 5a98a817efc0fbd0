#include "timeline/merge.h"

#include <vector>

#include "timeline/ring.h"

namespace pelorin {

int voicesEq(const Voice* a, const Voice* b) {
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    if (a[i].kind != b[i].kind) return 0;
    switch (a[i].kind) {
      case VOICE_BINAURAL:
        if (a[i].amp != b[i].amp || a[i].carrier != b[i].carrier || a[i].beat != b[i].beat) return 0;
        break;
      case VOICE_PINK:
        if (a[i].amp != b[i].amp) return 0;
        break;
      case VOICE_BELL:
        if (a[i].amp != b[i].amp || a[i].carrier != b[i].carrier) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

namespace {
// Lets the successor of a constant period equal to it take over its time;
// then true when x has length 0 and goes.
bool removable(Period* x) {
  Period* n = x->next;
  if (voicesEq(x->start, x->end) && voicesEq(x->start, n->start) && voicesEq(x->start, n->end)) n->time = x->time;
  return x->time == n->time;
}
}  // namespace

// The sweeps look for the first removable period in ring order from per, and
// start again from per after each removal. A removal changes only its
// neighbours (the predecessor's successor, the successor's time) and, at the
// wrap, per itself, so the periods a new sweep would pass before them are
// known to stay. The work goes on from there: walking on while the periods
// ahead are unchecked, or checking a short list of changed periods when every
// other period is known to stay.
void mergePeriods() {
  Period* x = per;
  std::vector<Period*> changed;  // with walking off: the only periods left to check, in sweep order
  bool walking = true;
  for (;;) {
    if (!removable(x)) {
      if (walking) {
        if (x->next == per) return;
        x = x->next;
      } else {
        changed.erase(changed.begin());
        if (changed.empty()) return;
        x = changed.front();
      }
      continue;
    }
    Period* before = x->prev;
    Period* after = x->next;
    bool was_per = x == per;
    if (was_per) per = before;
    removePeriod(x);
    if (ringIsSingle()) return;
    if (walking) {
      if (after == per && !was_per) {
        // The last period went, and per may have taken over its time.
        walking = false;
        changed = {per, before};
      }
      x = was_per ? per : before;
    } else {
      std::vector<Period*> rest(changed.begin() + 1, changed.end());
      if (after == per && !was_per)
        changed = {per, before};
      else
        changed = {before, after};
      for (Period* p : rest)
        if (p != changed.back()) changed.push_back(p);
      if (changed.size() > 1 && changed[0] == changed[1]) changed.erase(changed.begin() + 1);
      x = changed.front();
    }
  }
}

}  // namespace pelorin
