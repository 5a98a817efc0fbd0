#include "display/terminal.h"

#include <gtest/gtest.h>

#include "tests/support/reset.h"

namespace pelorin {
namespace {

TEST(CaretNotation, ControlBytesButTabBecomeText) {
  EXPECT_EQ(caretNotation("\x1b]0;pwned\x07\x1b[2J"), "^[]0;pwned^G^[[2J");
  EXPECT_EQ(caretNotation("a\tb\rc\nd\x7f\x01\x1f"), "a\tb^Mc^Jd^?^A^_");
  // Bytes from 0x80 up are left alone: UTF-8 names stay readable.
  EXPECT_EQ(caretNotation("caf\xc3\xa9 ~ "), "caf\xc3\xa9 ~ ");
  EXPECT_EQ(caretNotation(""), "");
}

TEST(CaretNotation, OnlyOnATerminal) {
  resetState();
  EXPECT_EQ(shownText("a\x1b"), "a\x1b");
  tty_stderr = 1;
  EXPECT_EQ(shownText("a\x1b"), "a^[");
  resetState();
  EXPECT_EQ(tty_stderr, 0);
}

}  // namespace
}  // namespace pelorin
