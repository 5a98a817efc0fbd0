/*
 * Prepares outside text for messages: shownText and reasonLine both test tty_stderr and call
 * caretNotation only when it is set.
 */
#include "core/quoting.h"

#include <cstring>

namespace pelorin {

int tty_stderr = 0;

std::string caretNotation(const char* text) {
  std::string shown;
  for (const char* at = text; *at; ++at) {
    // Unsigned, because where char is signed UTF-8 bytes would be negative and pass the test below
    // 0x20.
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

std::string reasonLine(int err, const char* name) {
  if (!tty_stderr) return "";
  std::string line = "\n  ";
  if (name) line += "\"" + caretNotation(name) + "\": ";
  // err was passed by value, so the string work above cannot alter the reason.
  return line + std::strerror(err);
}

}  // namespace pelorin
