#include "app/render.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelorin {
namespace {

// PELORIN_THREADS takes digits alone; anything else leaves the default, one
// worker for each processor the process may run on.
TEST(RenderWorkers, PelorinThreadsTakesAWholeNumberAndCapsIt) {
  unsetenv("PELORIN_THREADS");
  int by_default = renderWorkers();
  EXPECT_GE(by_default, 1);
  EXPECT_LE(by_default, RENDER_WORKERS_MAX);
  struct Case {
    const char* value;
    int workers;
  };
  const Case cases[] = {
      {"1", 1},           {"2", 2},
      {"08", 8},          {"64", 64},
      {"65", 64},         {"99999999999999999999999", 64},
      {"0", by_default},  {"", by_default},
      {"-3", by_default}, {"+4", by_default},
      {" 4", by_default}, {"4 ", by_default},
      {"4x", by_default}, {"four", by_default},
  };
  for (const Case& c : cases) {
    setenv("PELORIN_THREADS", c.value, 1);
    EXPECT_EQ(renderWorkers(), c.workers) << '"' << c.value << '"';
  }
  unsetenv("PELORIN_THREADS");
}

}  // namespace
}  // namespace pelorin
