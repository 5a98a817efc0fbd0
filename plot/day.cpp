#include "plot/day.h"

#include <cmath>

#include "core/timeofday.h"
#include "timeline/merge.h"
#include "timeline/ring.h"

namespace pelorin {

namespace {
constexpr double AMP_SCALE = 40.96;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

double lerp(double a, double b, double r) { return finiteOrZero((1 - r) * a + r * b); }

bool sounds(const Voice& v) { return v.kind == VOICE_BINAURAL || v.kind == VOICE_PINK; }
}  // namespace

std::vector<const Period*> periodsInDayOrder() {
  std::vector<const Period*> periods;
  if (!per) return periods;
  const Period* first = per;
  if (per->next != per)
    while (first->prev->time < first->time) first = first->next;
  const Period* p = first;
  do {
    periods.push_back(p);
    p = p->next;
  } while (p != first);
  return periods;
}

int periodLength(const Period* p) { return t_per24(p->time, p->next->time); }

std::vector<DayPiece> dayPieces(const std::vector<const Period*>& periods) {
  std::vector<DayPiece> pieces;
  DayPiece wrapped{nullptr, 0, 0, 0, 0};
  for (const Period* p : periods) {
    int length = periodLength(p);
    long long end = static_cast<long long>(p->time) + length;
    if (end <= DAY_MS) {
      pieces.push_back({p, p->time, static_cast<int>(end), 0.0, 1.0});
    } else {
      double at_midnight = static_cast<double>(DAY_MS - p->time) / length;
      pieces.push_back({p, p->time, DAY_MS, 0.0, at_midnight});
      wrapped = {p, 0, static_cast<int>(end - DAY_MS), at_midnight, 1.0};
    }
  }
  // The day begins with the tail of the period that runs across midnight.
  if (wrapped.period && wrapped.t1 > 0) pieces.insert(pieces.begin(), wrapped);
  return pieces;
}

double ampAt(const Period* p, int slot, double r) {
  if (!sounds(p->start[slot])) return 0.0;
  return std::fabs(lerp(p->start[slot].amp, p->end[slot].amp, r)) / AMP_SCALE;
}

double beatAt(const Period* p, int slot, double r) { return lerp(p->start[slot].beat, p->end[slot].beat, r); }

double carrierAt(const Period* p, int slot, double r) {
  return lerp(p->start[slot].carrier, p->end[slot].carrier, r);
}

bool isSteady(const Period* p) { return voicesEq(p->start, p->end) != 0; }

bool isMidpoint(const Period* p, bool dips[VOICE_SLOTS]) {
  const Period* before = p->prev;
  bool any = false;
  for (int i = 0; i < VOICE_SLOTS; ++i) dips[i] = false;
  if (p->next == p || isSteady(p) || isSteady(before)) return false;
  // A midpoint lies exactly halfway through the transition it splits.
  if (t_mid(before->time, p->next->time) != p->time) return false;
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    bool silent_between = ampAt(before, i, 1.0) == 0.0 && ampAt(p, i, 0.0) == 0.0;
    bool heard_around = ampAt(before, i, 0.0) > 0.0 || ampAt(p, i, 1.0) > 0.0;
    dips[i] = silent_between && heard_around;
    any = any || dips[i];
  }
  return any;
}

std::vector<BellStrike> bellStrikes(const std::vector<const Period*>& periods) {
  std::vector<BellStrike> strikes;
  // A ring of one period is never left, so its bells are never struck.
  if (periods.size() < 2) return strikes;
  for (const Period* p : periods)
    for (int i = 0; i < VOICE_SLOTS; ++i)
      if (p->start[i].kind == VOICE_BELL)
        strikes.push_back({i, p->time, std::fabs(finiteOrZero(p->start[i].amp)) / AMP_SCALE, p->start[i].carrier});
  return strikes;
}

bool slotUsed(const std::vector<const Period*>& periods, int slot) {
  for (const Period* p : periods)
    if (p->start[slot].kind != VOICE_OFF) return true;
  return false;
}

}  // namespace pelorin
