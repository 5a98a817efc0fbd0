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

void printTimeOfDay(int t) {
  char text[TIME_TEXT_MAX];
  sprintTime(text, t);
  std::fputs(text, stderr);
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

void checkDayLength() {
  if (ringLength() <= DAY_MS) return;
  std::fprintf(stderr,
               "Total time is greater than 24 hours.  Probably two times are\n"
               "out of order.  Suspicious intervals are:\n\n");
  Period* x = per;
  do {
    if (t_per0(x->time, x->next->time) > SUSPICIOUS_MS) {
      std::fputs("  ", stderr);
      printTimeOfDay(x->time);
      std::fputs(" -> ", stderr);
      printTimeOfDay(x->next->time);
      std::fputc('\n', stderr);
    }
    x = x->next;
  } while (x != per);
  error("\nCheck the sequence around these times and try again");
}

}  // namespace pelorin
