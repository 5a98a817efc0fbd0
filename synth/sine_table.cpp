#include "synth/sine_table.h"

#include <cmath>
#include <cstdlib>

#include "core/cache_line.h"
#include "core/fatal.h"

namespace pelorin {

// Every worker of a parallel render reads the table all the time: the
// pointer starts a cache line and the table has whole lines to itself, so no
// write nearby takes them away from the cores that read them.
alignas(CACHE_LINE) int* sin_table = nullptr;

static_assert(sizeof(int) * SIN_SIZE % CACHE_LINE == 0);

void init_sin_table() {
  auto* table = static_cast<int*>(std::aligned_alloc(CACHE_LINE, sizeof(int) * SIN_SIZE));
  if (!table) error("Out of memory");
  for (int i = 0; i < SIN_SIZE; ++i)
    table[i] = static_cast<int>(std::sin(3.141592653589793 * i * 2 / SIN_SIZE) * SIN_PEAK);
  std::free(sin_table);
  sin_table = table;
}

void resetSineTable() {
  std::free(sin_table);
  sin_table = nullptr;
}

}  // namespace pelorin
