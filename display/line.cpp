/*
 * Pads and cuts display lines by their stored length, putting a NUL after the text each time.
 */
#include "display/line.h"

#include <cstring>

#include "core/line_buffers.h"

namespace pelorin {

void padLine(DisplayLine& line, int count) {
  // A difference of either sign may be passed; only a positive one adds blanks.
  if (count <= 0) return;
  std::memset(line.text + line.len, ' ', static_cast<std::size_t>(count));
  line.len += count;
  line.text[line.len] = 0;
}

int cutLine(const DisplayLine& line, char* to) {
  int kept = line.len < LINE_SIZE - 1 ? line.len : LINE_SIZE - 1;
  std::memcpy(to, line.text, static_cast<std::size_t>(kept));
  to[kept] = 0;
  return kept;
}

}  // namespace pelorin
