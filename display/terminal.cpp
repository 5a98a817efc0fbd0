#include "display/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/fatal.h"
#include "display/status.h"

namespace pelorin {

int tty_stderr = 0;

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

std::string caretNotation(const char* text) {
  std::string shown;
  for (const char* at = text; *at; ++at) {
    unsigned char c = static_cast<unsigned char>(*at);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      shown += '^';
      shown += static_cast<char>(c ^ 0x40);  // 0x1B becomes '[', 0x7F '?'
    } else {
      shown += *at;
    }
  }
  return shown;
}

std::string shownText(const char* text) { return tty_stderr ? caretNotation(text) : std::string(text); }

}  // namespace pelorin
