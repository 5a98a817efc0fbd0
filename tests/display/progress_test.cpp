#include "display/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace {

std::string progressAt(long long written, long long total, double seconds) {
  char text[PROGRESS_TEXT_MAX];
  int len = sprintProgressAt(text, written, total, seconds);
  EXPECT_EQ(len, static_cast<int>(std::string(text).size()));
  return text;
}

TEST(Progress, ShareDoneAndTimeLeftAtThePaceSoFar) {
  struct Case {
    long long written, total;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 882000, 0, "   0%"},
      {0, 882000, 5, "   0%"},                      // no byte yet: no pace
      {370000, 1000000, 0.999, "  37%"},            // under a second: no estimate
      {370000, 1000000, 7.05, "  37%  0:12 left"},  // 12.004 s left
      {999999, 1000000, 30, "  99%  0:00 left"},    // a share is never rounded up
      {1000000, 1000000, 30, " 100%"},              // done: nothing left to estimate
      {500000, 1000000, 3600, "  50%  1:00:00 left"},
      {1, 1LL << 40, 100, "   0%  9999:00:00 left"},  // a stalled render: the estimate is capped
      {-5, 100, 2, "   0%"},                          // written bytes are taken within 0 to the total
      {500, 100, 2, " 100%"},
      {50, 0, 2, ""},  // no budget, no progress
      {50, -1, 2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(progressAt(c.written, c.total, c.seconds), c.text) << c.text;
}

}  // namespace
}  // namespace pelorin
