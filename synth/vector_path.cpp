#include "synth/vector_path.h"

#include <cstdlib>
#include <cstring>

namespace pelorin {

namespace {
VectorPath choosePath() {
  const char* forced = std::getenv("PELORIN_VECTORS");
  if (forced && std::strcmp(forced, "baseline") == 0) return VECTORS_BASELINE;
  return cpuHasAvx2() ? VECTORS_AVX2 : VECTORS_BASELINE;
}
}  // namespace

VectorPath vectorPath() {
  static const VectorPath path = choosePath();
  return path;
}

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // may run before the compiler's own start-up code has
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace pelorin
