// The displays of a block, kept to be shown later. A parallel render's control
// pass runs ahead of its writer: it records what a serial run would show
// before each block, and the writer shows it just before it writes that block,
// so standard error receives the same text at the same points of the output.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace pelorin {

constexpr int SHOW_ERASE = 0;   // the status line is blanked
constexpr int SHOW_PERIOD = 1;  // a period begins and is displayed
constexpr int SHOW_STATUS = 2;  // the status line is shown
constexpr int SHOW_FINAL = 3;   // the status line of the last block, kept for the end (keepFinalStatus)

struct DisplayEvent {
  int what;
  const Period* period;  // SHOW_PERIOD: the period displayed
  std::string text;      // SHOW_STATUS, SHOW_FINAL: the time and voices; the progress is added when shown
};

using DisplayRecord = std::vector<DisplayEvent>;

// Records what a serial run shows when a period begins (the status line
// blanked, the period's display, the status line with the channels of the
// block before), to be shown later.
void recordEnteredPeriod(DisplayRecord& record);

// Records the status line of now and the channels, to be shown later.
void recordStatus(DisplayRecord& record);

// Records the status line of now and the channels as the one a finished
// render ends with, for the render's last block; on a terminal only.
void recordFinalStatus(DisplayRecord& record);

// Shows the recorded displays in order, as they would have been shown when
// they were recorded, and empties the record.
void showRecord(DisplayRecord& record);

}  // namespace pelorin
