#include "display/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/fatal.h"
#include "display/status.h"

namespace pelorin {

namespace {
constexpr int UNKNOWN_WIDTH = 80;

// An error during playback would land on top of the status line.
void clearStatusForMessage() {
  if (tty_stderr) eraseStatus();
}
}  // namespace

void setupTerminal() {
  tty_stderr = isatty(2) ? 1 : 0;
  before_message = clearStatusForMessage;
}

void resetTerminal() {
  tty_stderr = 0;
  before_message = nullptr;
}

int statusColumns() {
  // Asked at every line, so that a resized window is followed.
  winsize size{};
  int width = ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : UNKNOWN_WIDTH;
  return width - 1;
}

}  // namespace pelorin
