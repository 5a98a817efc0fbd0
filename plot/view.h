// A window onto the picture's day: the whole day, or a detail of the part of
// it that sounds.
#pragma once

#include <vector>

#include "plot/day.h"

namespace pelorin {

struct View {
  const char* id;  // "day" or "detail"
  int w0;          // the window, in ms from the picture's origin
  int w1;
  int tick_ms;                   // the spacing of the time grid
  int label_ms;                  // the spacing of the time labels
  std::vector<DayPiece> pieces;  // the pieces, cut to the window
};

// The view of the whole day.
View dayView(const std::vector<DayPiece>& pieces);

// A view of the part of the day in which something sounds, padded and
// rounded to its grid; false when that part fills most of the day anyway.
bool detailView(const std::vector<DayPiece>& pieces, const std::vector<BellStrike>& strikes, int origin, View* detail);

// True when the ms from the origin lie within the view's window.
bool inView(const View& view, int ms);

}  // namespace pelorin
