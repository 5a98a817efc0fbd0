/*
 * Ends a run by throwing Exit, so the stack unwinds to whoever catches it; the allocators and
 * finishWithText report their failures through error and so share its hook.
 */
#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/standard_fds.h"

namespace pelorin {

void (*before_message)() = nullptr;

void error(const char* format, ...) {
  if (before_message) before_message();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  throw Exit{1};
}

void finish(int status) { throw Exit{status}; }

void finishWithText(const char* text) {
  // What stands on a standard output closed at start-up is /dev/null: the text would go nowhere.
  if (closed_at_start.out) error("Output error");
  bool written = std::fputs(text, stdout) >= 0;
  // Flushing brings out a write failure that buffering hid from fputs; it comes first in the test
  // so that it runs even when fputs failed.
  if (std::fflush(stdout) != 0 || !written) error("Output error");
  finish(0);
}

void* CAlloc(std::size_t size) {
  void* block = std::calloc(1, size);
  if (!block) error("Out of memory");
  return block;
}

char* StrDup(const char* text) {
  char* copy = strdup(text);
  if (!copy) error("Out of memory");
  return copy;
}

}  // namespace pelorin
