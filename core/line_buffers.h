// The two line buffers: the sequence reader's while the sequence is read, the
// display's scratch afterwards.
#pragma once

namespace pelorin {

constexpr int LINE_SIZE = 4096;  // each buffer, NUL included

extern char buf[LINE_SIZE];       // the current line, cut into words in place; display scratch afterwards
extern char buf_copy[LINE_SIZE];  // untouched copy of the current line; display scratch afterwards

}  // namespace pelorin
