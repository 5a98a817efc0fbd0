#include "display/record.h"

#include <cstdio>

#include "display/period.h"
#include "display/status.h"

namespace pelorin {

DisplayRecord* disp_record = nullptr;

void showRecord(DisplayRecord& record) {
  for (const DisplayEvent& event : record) {
    if (event.what == SHOW_ERASE) eraseStatus();
    if (event.what == SHOW_PERIOD) showPeriod(stderr, *event.period);
    if (event.what == SHOW_STATUS) printStatus(event.text.data(), static_cast<int>(event.text.size()));
  }
  record.clear();
}

}  // namespace pelorin
