/*
 * Walks the ring once by moving the shared per, which ends back on the period it started from.
 */
#include "display/listing.h"

#include <cstdio>

#include "display/period.h"
#include "timeline/ring.h"

namespace pelorin {

void listTimeline() {
  per = firstOfDay();
  Period* first = per;
  do {
    printPeriod(stdout);
    per = per->next;
  } while (per != first);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace pelorin
