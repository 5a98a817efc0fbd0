// Text that a message quotes from outside (sequence text, a file or device
// name), as standard error should receive it.
#pragma once

#include <string>

namespace pelorin {

// 1 when standard error is a terminal, 0 for a pipe or a file (and until
// the display's setupTerminal has looked). Every choice that depends on it
// is made on that one test, so that a pipe or a log always receives the plain
// bytes.
extern int tty_stderr;

// text with every control character but tab (bytes 0x01-0x1F and 0x7F) in
// caret notation: ESC as "^[", DEL as "^?".
std::string caretNotation(const char* text);

// Sequence text or a file name as a message quotes it: in caret notation on a
// terminal, so that no file can drive it; unchanged elsewhere.
std::string shownText(const char* text);

// On a terminal, the line under a message about a failed call that says why:
// "\n  ", then the name quoted as shownText shows it and ": " when a name is
// given, then strerror(err). Empty for a pipe or a file, which receive the
// message as it stands.
std::string reasonLine(int err, const char* name = nullptr);

}  // namespace pelorin
