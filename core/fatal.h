// The fatal path and the allocators that never return null.
#pragma once

#include <cstddef>

namespace pelorin {

// Raised to end the run; the entry point turns it into the process's exit
// status. Only the entry point (or an in-process test harness) catches it, so
// every output written before stays as written.
struct Exit {
  int status;
};

// Run by error before it writes its message, when set: the display clears a
// status line from a terminal there, so that the message starts on a clean
// line. Set once at start-up.
extern void (*before_message)();

// Writes the formatted message and one newline to standard error, then ends
// the run with status 1. Never returns.
[[noreturn]] void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run with the given status without a message. Never returns.
[[noreturn]] void finish(int status);

// Writes text to standard output and ends the run with status 0 (--help,
// --version); ends it with "Output error" when the text cannot be written.
[[noreturn]] void finishWithText(const char* text);

// A fresh zero-filled block of size bytes; ends the run with "Out of memory"
// when none can be had. Never returns null. Release with std::free.
void* CAlloc(std::size_t size);

// An owned copy of text; ends the run with "Out of memory" on failure.
// Release with std::free.
char* StrDup(const char* text);

}  // namespace pelorin
