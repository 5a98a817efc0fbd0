// What a terminal on standard error is shown that a pipe or a file is not.
// Every choice that depends on it is made on the one test of setupTerminal,
// so that a pipe or a log always receives the plain bytes.
#pragma once

#include <string>

namespace pelorin {

// 1 when standard error is a terminal, 0 for a pipe or a file (and until
// setupTerminal has looked).
extern int tty_stderr;

// Looks, once at start-up, whether standard error is a terminal, and lets the
// fatal path clear a status line from it before a message.
void setupTerminal();

// Forgets what setupTerminal found, as at start-up.
void resetTerminal();

// The columns a status line may fill on the terminal: its width less one, so
// that rewriting the line never wraps it; 79 when the width is unknown.
int statusColumns();

// text with every control character but tab (bytes 0x01-0x1F and 0x7F) in
// caret notation: ESC as "^[", DEL as "^?".
std::string caretNotation(const char* text);

// Sequence text or a file name as a message quotes it: in caret notation on a
// terminal, so that no file can drive it; unchanged elsewhere.
std::string shownText(const char* text);

}  // namespace pelorin
