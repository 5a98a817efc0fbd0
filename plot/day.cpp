/*
 * Flattens the ring of periods at per into a vector, finds the time of day at which the drawn day
 * should begin, and cuts the periods there into pieces counted in ms from that origin.
 * pictureOrigin needs to know what sounds before an origin exists, so it first has the pieces cut
 * at midnight. Levels, beats and carriers are interpolated on demand between a period's start and
 * end voices, at the weights a piece carries. Periods are borrowed by pointer, so the ring must
 * outlive the results.
 */
#include "plot/day.h"

#include <algorithm>
#include <cmath>

#include "core/timeofday.h"
#include "sequence/time_line.h"
#include "timeline/merge.h"
#include "timeline/ring.h"

namespace pelorin {

namespace {
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// An end that is infinite or NaN makes the sum non-finite even at weight 0, as 0 times infinity is
// NaN, so the result is then 0.
double lerp(double a, double b, double r) { return finiteOrZero((1 - r) * a + r * b); }

}  // namespace

std::vector<const Period*> periodsInDayOrder() {
  std::vector<const Period*> periods;
  if (!per) return periods;
  const Period* first = firstOfDay();
  const Period* p = first;
  do {
    periods.push_back(p);
    p = p->next;
  } while (p != first);
  return periods;
}

int periodLength(const Period* p) { return t_per24(p->time, p->next->time); }

namespace {
constexpr int BELL_RING_MS = 4000;

struct Span {
  int t0, t1;
};

// The stretches of the day, from midnight, in which anything sounds, joined
// where they touch.
std::vector<Span> soundingSpans(const std::vector<const Period*>& periods, const std::vector<BellStrike>& strikes) {
  std::vector<Span> spans;
  for (const DayPiece& piece : dayPieces(periods, 0))
    if (pieceSounds(piece)) spans.push_back({piece.t0, piece.t1});
  for (const BellStrike& strike : strikes) spans.push_back({strike.time, std::min(strike.time + BELL_RING_MS, DAY_MS)});
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.t0 < b.t0; });
  std::vector<Span> joined;
  for (const Span& span : spans) {
    // Only the last joined span is compared, which needs the sort above. 0-100 and 100-250 become
    // 0-250, and the max keeps a long span that holds a shorter one.
    if (!joined.empty() && span.t0 <= joined.back().t1)
      joined.back().t1 = std::max(joined.back().t1, span.t1);
    else
      joined.push_back(span);
  }
  return joined;
}

int hourBeforeFirstLine() {
  if (fast_tim0 < 0) return 0;
  // The minute taken off puts a line at exactly 07:00 under 06:00, while 07:30 gives 07:00; adding
  // a day first lets 00:00 give 23:00.
  return (fast_tim0 - MINUTE_MS + DAY_MS) % DAY_MS / HOUR_MS * HOUR_MS;
}
}  // namespace

int pictureOrigin(const std::vector<const Period*>& periods, const std::vector<BellStrike>& strikes) {
  std::vector<Span> spans = soundingSpans(periods, strikes);
  if (spans.empty()) return hourBeforeFirstLine();
  // The silences between the sounding stretches, the last one across midnight.
  int best_end = 0, best_length = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    int gap_start = spans[k].t1;
    // The last gap runs over midnight: sound from 08:00 to 22:00 leaves 22:00 to 32:00, ten hours,
    // whose end folds back to 08:00.
    int gap_end = k + 1 < spans.size() ? spans[k + 1].t0 : spans[0].t0 + DAY_MS;
    if (gap_end - gap_start > best_length) {
      best_length = gap_end - gap_start;
      best_end = gap_end % DAY_MS;
    }
  }
  if (best_length == 0) return hourBeforeFirstLine();
  // A little of the silence before the sound, up to the whole hour before.
  int lead = std::min(30 * MINUTE_MS, best_length / 4);
  int start = (best_end - lead + DAY_MS) % DAY_MS;
  int hour = start / HOUR_MS * HOUR_MS;
  int into_gap = (best_end - hour + DAY_MS) % DAY_MS;
  // The hour is taken only if it lies within the silence. Twenty silent minutes up to 08:10 give
  // 08:00; four give a lead of one minute and 08:09, since 08:00 would cut into sound.
  return into_gap <= best_length ? hour : start / MINUTE_MS * MINUTE_MS;
}

int sinceOrigin(int time, int origin) { return t_per0(origin, time); }

std::vector<DayPiece> dayPieces(const std::vector<const Period*>& periods, int origin) {
  std::vector<DayPiece> pieces;
  for (const Period* p : periods) {
    int length = periodLength(p);
    int start = sinceOrigin(p->time, origin);
    long long end = static_cast<long long>(start) + length;
    if (end <= DAY_MS) {
      pieces.push_back({p, start, static_cast<int>(end), 0.0, 1.0});
    } else {
      // An 8-hour period that begins 6 hours before the origin is split at weight 0.75.
      double at_origin = static_cast<double>(DAY_MS - start) / length;
      pieces.push_back({p, start, DAY_MS, 0.0, at_origin});
      pieces.push_back({p, 0, static_cast<int>(end - DAY_MS), at_origin, 1.0});
    }
  }
  std::sort(pieces.begin(), pieces.end(), [](const DayPiece& a, const DayPiece& b) { return a.t0 < b.t0; });
  return pieces;
}

double ampAt(const Period* p, int slot, double r) {
  if (!hasLevel(p->start[slot].kind)) return 0.0;
  return std::fabs(lerp(p->start[slot].amp, p->end[slot].amp, r)) / AMP_SCALE;
}

double beatAt(const Period* p, int slot, double r) { return lerp(p->start[slot].beat, p->end[slot].beat, r); }

double carrierAt(const Period* p, int slot, double r) { return lerp(p->start[slot].carrier, p->end[slot].carrier, r); }

// Both ends suffice, since a level moves linearly between them. Bells give 0 here, so
// soundingSpans adds them from the strikes.
bool pieceSounds(const DayPiece& piece) {
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (ampAt(piece.period, i, piece.r0) > 0 || ampAt(piece.period, i, piece.r1) > 0) return true;
  return false;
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
    // 40 to 0 and then 0 to 60 is a dip; a slot silent throughout is not.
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

// Goes by kind, not level: a tone at amplitude 0 still counts.
bool slotUsed(const std::vector<const Period*>& periods, int slot) {
  for (const Period* p : periods)
    if (p->start[slot].kind != VOICE_OFF) return true;
  return false;
}

}  // namespace pelorin
