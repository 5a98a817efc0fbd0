/*
 * Queues displays as events and replays them in order. Status text is formed while recording,
 * because now and the channels may have moved on by the replay; a period is held only by pointer,
 * so it must stay alive and unchanged until showRecord.
 */
#include "display/record.h"

#include <cstdio>

#include "core/settings.h"
#include "display/period.h"
#include "display/status.h"
#include "display/terminal.h"
#include "timeline/ring.h"

namespace pelorin {

void recordEnteredPeriod(DisplayRecord& record) {
  record.push_back(DisplayEvent{SHOW_ERASE, nullptr, {}});
  record.push_back(DisplayEvent{SHOW_PERIOD, per, {}});
  recordStatus(record);
}

void recordStatus(DisplayRecord& record) {
  if (opt_Q) return;
  static DisplayLine line;  // large; one per process is enough
  formStatus(line);
  // The event takes its own copy, since the next call overwrites the static line.
  record.push_back(DisplayEvent{SHOW_STATUS, nullptr, std::string(line.text, static_cast<std::size_t>(line.len))});
}

void recordFinalStatus(DisplayRecord& record) {
  if (opt_Q || !tty_stderr) return;
  static DisplayLine line;
  formStatus(line);
  record.push_back(DisplayEvent{SHOW_FINAL, nullptr, std::string(line.text, static_cast<std::size_t>(line.len))});
}

void showRecord(DisplayRecord& record) {
  for (const DisplayEvent& event : record) {
    if (event.what == SHOW_ERASE) eraseStatus();
    if (event.what == SHOW_PERIOD) showPeriod(stderr, *event.period);
    if (event.what == SHOW_STATUS) printStatus(event.text.data(), static_cast<int>(event.text.size()));
    // Prints nothing yet: the text is stored for endStatusLine.
    if (event.what == SHOW_FINAL) keepFinalStatus(event.text.data(), static_cast<int>(event.text.size()));
  }
  record.clear();
}

}  // namespace pelorin
