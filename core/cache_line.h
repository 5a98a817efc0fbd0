// The size of a cache line, the unit in which cores share memory. Data that
// one thread writes while others read something else is kept on lines of its
// own, so that no write takes a line away from a core that only reads.
#pragma once

#include <cstddef>

namespace pelorin {

// 64 bytes on the x86-64 and most ARM cores this runs on; a larger line only
// costs some sharing, never a wrong result.
constexpr std::size_t CACHE_LINE = 64;

}  // namespace pelorin
