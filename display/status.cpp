#include "display/status.h"

#include <cstdio>

#include "core/settings.h"
#include "core/timeofday.h"
#include "display/line.h"
#include "sequence/line_reader.h"
#include "synth/channels.h"

namespace pelorin {

int tty_erase = 0;

void status() {
  if (opt_Q) return;
  static DisplayLine line;  // large; one per process is enough
  line.len = 0;
  addLength(line, std::snprintf(line.text, 3, "  "));
  addLength(line, sprintTime(line.text + line.len, now));
  int shown = VOICE_SLOTS;
  while (shown > 1 && chan[shown - 1].voice.kind == VOICE_OFF) --shown;
  for (int i = 0; i < shown; ++i) addLength(line, sprintVoice(line.text + line.len, &chan[i].voice, nullptr));
  int kept = cutLine(line, buf);
  for (int i = kept; i < tty_erase; ++i) buf[i] = ' ';
  if (tty_erase > kept) buf[tty_erase] = 0;
  tty_erase = kept;
  std::fprintf(stderr, "%s\r", buf);
  std::fflush(stderr);
}

void eraseStatus() {
  if (!tty_erase) return;
  std::fprintf(stderr, "%*s\r", tty_erase, "");
  tty_erase = 0;
}

void resetStatus() { tty_erase = 0; }

}  // namespace pelorin
