/*
 * Formats a period as two lines built in step, then cuts both into the shared buffers buf and
 * buf_copy and prints them. The flushing displays go through showPeriod and the listing calls
 * printPeriod directly, so both give the same text.
 */
#include "display/period.h"

#include "core/line_buffers.h"
#include "core/settings.h"
#include "display/line.h"
#include "display/status.h"
#include "display/terminal.h"
#include "timeline/ring.h"

namespace pelorin {

void printPeriod(std::FILE* fp) { printPeriod(fp, *per); }

void printPeriod(std::FILE* fp, const Period& shown) {
  if (opt_Q) return;
  static DisplayLine first, second;  // large; one pair per process is enough
  first.len = second.len = 0;
  addLength(first, std::snprintf(first.text, 3, "* "));
  addLength(first, sprintTime(first.text + first.len, shown.time));
  addLength(second, std::snprintf(second.text, 3, "  "));
  addLength(second, sprintTime(second.text + second.len, shown.next->time));
  // Trailing slots that are off at the start are dropped, down to one column: with only slots 0
  // and 2 on, three columns print.
  int columns = VOICE_SLOTS;
  while (columns > 1 && shown.start[columns - 1].kind == VOICE_OFF) --columns;
  for (int i = 0; i < columns; ++i) {
    int w1 = sprintVoice(first.text + first.len, &shown.start[i], nullptr);
    addLength(first, w1);
    int w2 = sprintVoice(second.text + second.len, &shown.end[i], &shown.start[i]);
    addLength(second, w2);
    padLine(first, w2 - w1);
    padLine(second, w1 - w2);
  }
  cutLine(first, buf);
  cutLine(second, buf_copy);
  std::fprintf(fp, "%s\n%s\n", buf, buf_copy);
}

void dispCurrPer(std::FILE* fp) { showPeriod(fp, *per); }

void showEnteredPeriod() {
  eraseStatus();
  dispCurrPer(stderr);
  status();
}

void dispSilentStart(std::FILE* fp) {
  if (opt_Q || !tty_stderr || !periodIsSilent(*per)) return;
  const Period* sounding = nextSounding(per->next);
  if (!sounding) return;
  char when[TIME_TEXT_MAX];
  sprintTime(when, sounding->time);
  std::fprintf(fp, "  Silent until %s (-S plays from the first time line)\n", when);
  std::fflush(fp);
}

void showPeriod(std::FILE* fp, const Period& shown) {
  printPeriod(fp, shown);
  if (!opt_Q) std::fflush(fp);
}

}  // namespace pelorin
