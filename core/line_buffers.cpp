/*
 * Static storage for both lines, zero-filled and so empty at start-up.
 */
#include "core/line_buffers.h"

namespace pelorin {

char buf[LINE_SIZE];
char buf_copy[LINE_SIZE];

}  // namespace pelorin
