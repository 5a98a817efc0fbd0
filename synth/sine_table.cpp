#include "synth/sine_table.h"

#include <cmath>
#include <cstdlib>

#include "core/fatal.h"

namespace pelorin {

int* sin_table = nullptr;

void init_sin_table() {
  int* table = static_cast<int*>(CAlloc(sizeof(int) * SIN_SIZE));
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
