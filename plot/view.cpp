/*
 * Builds the time windows the picture is drawn through: the whole day, and a detail around the
 * sounding pieces and bell strikes. The detail is padded, widened to whole grid steps and kept
 * within the day, and its pieces are cut to fit.
 */
#include "plot/view.h"

#include <algorithm>

namespace pelorin {

namespace {
constexpr double DETAIL_MAX_SHARE = 0.6;  // above this share of the day the day view is detail enough

std::vector<DayPiece> cutPieces(const std::vector<DayPiece>& pieces, int w0, int w1) {
  std::vector<DayPiece> cut;
  for (const DayPiece& piece : pieces) {
    int a = std::max(piece.t0, w0), b = std::min(piece.t1, w1);
    if (a >= b) continue;
    double span = piece.t1 - piece.t0;
    // Cut ends get interpolated values: a piece over 0 to 100 ms with r from 0 to 1, cut at 25,
    // starts at 0.25. The span cannot be zero here, because an empty overlap was skipped above.
    double per_ms = (piece.r1 - piece.r0) / span;
    cut.push_back({piece.period, a, b, piece.r0 + per_ms * (a - piece.t0), piece.r0 + per_ms * (b - piece.t0)});
  }
  return cut;
}

// A grid of at most about sixteen lines over span ms.
int tickFor(int span) {
  // The first step that fits wins: 100 minutes gives 20 steps of 5, too many, so 10 is chosen.
  for (int minutes : {1, 2, 5, 10, 15, 30, 60, 120, 180})
    if (span / (minutes * MINUTE_MS) <= 16) return minutes * MINUTE_MS;
  return 3 * HOUR_MS;
}
}  // namespace

View dayView(const std::vector<DayPiece>& pieces) { return {"day", 0, DAY_MS, HOUR_MS, 2 * HOUR_MS, pieces}; }

bool detailView(const std::vector<DayPiece>& pieces, const std::vector<BellStrike>& strikes, int origin, View* detail) {
  int lo = DAY_MS, hi = 0;
  for (const DayPiece& piece : pieces) {
    if (!pieceSounds(piece)) continue;
    lo = std::min(lo, piece.t0);
    hi = std::max(hi, piece.t1);
  }
  for (const BellStrike& strike : strikes) {
    int at = sinceOrigin(strike.time, origin);
    lo = std::min(lo, at);
    // A strike counts as a minute long, so a lone bell still opens a window.
    hi = std::max(hi, at + MINUTE_MS);
  }
  // With nothing sounding, lo and hi keep their crossed starting values and fail here.
  if (lo >= hi || hi - lo > DETAIL_MAX_SHARE * DAY_MS) return false;
  int pad = std::max((hi - lo) / 16, 2 * MINUTE_MS);
  int tick = tickFor(hi - lo + 2 * pad);
  int w0 = std::max(0, (lo - pad) / tick * tick);
  int w1 = std::min(DAY_MS, (hi + pad + tick - 1) / tick * tick);
  int label = (w1 - w0) / tick > 12 ? 2 * tick : tick;
  *detail = {"detail", w0, w1, tick, label, cutPieces(pieces, w0, w1)};
  return true;
}

bool inView(const View& view, int ms) { return ms >= view.w0 && ms <= view.w1; }

}  // namespace pelorin
