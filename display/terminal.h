// What a terminal on standard error is shown that a pipe or a file is not.
// Every choice that depends on it is made on the one test of setupTerminal,
// so that a pipe or a log always receives the plain bytes.
#pragma once

#include "core/quoting.h"

namespace pelorin {

// Looks, once at start-up, whether standard error is a terminal (tty_stderr,
// core/quoting.h), and lets the fatal path clear a status line from it before
// a message.
void setupTerminal();

// Forgets what setupTerminal found, as at start-up.
void resetTerminal();

// The columns a status line may fill on the terminal: its width less one, so
// that rewriting the line never wraps it; 79 when the width is unknown.
int statusColumns();

}  // namespace pelorin
