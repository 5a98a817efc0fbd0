#include "display/record.h"

#include <cstdio>

#include "display/period.h"
#include "display/progress.h"
#include "display/status.h"
#include "output/sink.h"

namespace pelorin {

DisplayRecord* disp_record = nullptr;

void showRecord(DisplayRecord& record) {
  for (const DisplayEvent& event : record) {
    if (event.what == SHOW_ERASE) eraseStatus();
    if (event.what == SHOW_PERIOD) showPeriod(stderr, *event.period);
    if (event.what == SHOW_STATUS)
      printStatus(event.text.data(), static_cast<int>(event.text.size()), progress_total - byte_count);
  }
  record.clear();
}

}  // namespace pelorin
