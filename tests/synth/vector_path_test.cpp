// The choice between the two builds of the block generator's loops. The
// bit-exactness tests run once more with PELORIN_VECTORS set to each path
// (see tests/CMakeLists.txt); this test proves the path they ran on.
#include "synth/vector_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pelorin {
namespace {

// The path's name as PELORIN_VECTORS gives it.
std::string vectorPathName(VectorPath path) { return path == VECTORS_AVX2 ? "avx2" : "baseline"; }

TEST(VectorPath, FollowsTheEnvironmentAndTheProcessor) {
  const char* forced = std::getenv("PELORIN_VECTORS");
  std::string chosen = vectorPathName(vectorPath());
  if (!forced) {
    EXPECT_EQ(chosen, cpuHasAvx2() ? "avx2" : "baseline");
    return;
  }
  if (std::string(forced) == "avx2" && !cpuHasAvx2()) {
    EXPECT_EQ(chosen, "baseline");
    GTEST_SKIP() << "this processor has no AVX2: the AVX2 loops cannot be checked here";
  }
  EXPECT_EQ(chosen, forced);
}

}  // namespace
}  // namespace pelorin
