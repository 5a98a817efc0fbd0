#include "timeline/day_check.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/format.h"
#include "core/records.h"
#include "core/timeofday.h"
#include "timeline/ring.h"

namespace pelorin {

namespace {
constexpr int SUSPICIOUS_MS = 43199999;  // intervals longer than this (12 hours or more) are listed

std::string timeOfDayText(int t) {
  char text[TIME_TEXT_MAX];
  sprintTime(text, t);
  return text;
}

// The sum of all period lengths around the ring, in ms (64-bit: rings whose
// times run backwards many times reach many days).
long long ringLength() {
  long long sum = 0;
  Period* x = per;
  do {
    sum += t_per0(x->time, x->next->time);
    x = x->next;
  } while (x != per);
  return sum;
}
}  // namespace

std::optional<std::string> overlongIntervals() {
  if (ringLength() <= DAY_MS) return std::nullopt;
  std::string list;
  Period* x = per;
  do {
    if (t_per0(x->time, x->next->time) > SUSPICIOUS_MS)
      list += "  " + timeOfDayText(x->time) + " -> " + timeOfDayText(x->next->time) + "\n";
    x = x->next;
  } while (x != per);
  return list;
}

void refuseOverlongDay(const std::optional<std::string>& intervals) {
  if (!intervals) return;
  std::fprintf(stderr,
               "Total time is greater than 24 hours.  Probably two times are\n"
               "out of order.  Suspicious intervals are:\n\n");
  std::fputs(intervals->c_str(), stderr);
  error("\nCheck the sequence around these times and try again");
}

void checkDayLength() { refuseOverlongDay(overlongIntervals()); }

}  // namespace pelorin
