#include "timeline/merge.h"

#include "timeline/ring.h"

namespace pelorin {

bool samePlayback(const Voice& a, const Voice& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case VOICE_BINAURAL:
    case VOICE_ISO:
    case VOICE_MONO:
      return a.amp == b.amp && a.carrier == b.carrier && a.beat == b.beat;
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      return a.amp == b.amp;
    case VOICE_BELL:
      return a.amp == b.amp && a.carrier == b.carrier;
    case VOICE_FILE:
      return a.amp == b.amp && a.bed == b.bed;
    case VOICE_OFF:
      return true;
  }
  return false;
}

int voicesEq(const Voice* a, const Voice* b) {
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (!samePlayback(a[i], b[i])) return 0;
  return 1;
}

namespace {
// Lets the successor of a constant period equal to it take over its time;
// then true when x has length 0 and goes. Changes nothing when false.
bool passTimeOnAndCheckEmpty(Period* x) {
  Period* n = x->next;
  if (voicesEq(x->start, x->end) && voicesEq(x->start, n->start) && voicesEq(x->start, n->end)) n->time = x->time;
  return x->time == n->time;
}

// Removes x; per steps back to x's predecessor when it designated x.
void drop(Period* x) {
  if (x == per) per = x->prev;
  removePeriod(x);
}

// Whether a period can go depends only on itself and its successor, and a
// removal changes just two of them: the predecessor (its successor is new)
// and the successor (it may have taken over the time). Every other period
// that a sweep found staying stays, so a fresh sweep from per would pass them
// all again before it reached a changed one.
//
// The walk: every period from x to the end of the sweep is unchecked, all
// before x are known to stay. A removal inside the sweep puts x back on the
// predecessor, the first of the changed two. Once the last period of the
// sweep goes, the successor that changed is per itself, at the start of every
// later sweep; from then on only per and one neighbour of it (the last or the
// second period of the sweep) can go.
//
// Returns true when it stopped for that reason, false when no period is left
// to remove.
bool walkSweep() {
  Period* x = per;
  for (;;) {
    if (!passTimeOnAndCheckEmpty(x)) {
      x = x->next;
      if (x == per) return false;
      continue;
    }
    bool last = x != per && x->next == per;
    Period* before = x->prev;
    drop(x);
    if (ringIsSingle()) return false;
    if (last) return true;
    x = before;  // also when x was per: before is per now
  }
}

// The sweeps in which only per and other, its predecessor or its successor,
// can go; a removal leaves that so.
void finishAroundPer(Period* other) {
  for (;;) {
    if (passTimeOnAndCheckEmpty(per)) {
      Period* second = per->next;
      drop(per);  // per is now the former last period, followed by second
      if (ringIsSingle()) return;
      other = second;
      continue;
    }
    if (!passTimeOnAndCheckEmpty(other)) return;
    bool last = other->next == per;
    Period* after = other->next;
    drop(other);
    if (ringIsSingle()) return;
    other = last ? per->prev : after;
  }
}
}  // namespace

void mergePeriods() {
  if (walkSweep()) finishAroundPer(per->prev);
}

}  // namespace pelorin
