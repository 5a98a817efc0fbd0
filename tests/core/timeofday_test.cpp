#include "core/timeofday.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/records.h"

namespace pelorin {
namespace {

constexpr int H = 3600000;

TEST(TimeOfDay, CircularArithmetic) {
  struct Case {
    int t0, t1, per24, per0, mid;
  } cases[] = {
      {5 * H, 5 * H, DAY_MS, 0, 5 * H},
      {23 * H, 1 * H, 2 * H, 2 * H, 0},
      {1 * H, 23 * H, 22 * H, 22 * H, 12 * H},
      {22 * H, 2 * H, 4 * H, 4 * H, 0},
      {1, 2, 1, 1, 1},
      {DAY_MS - 1, 0, 1, 1, DAY_MS - 1},
      {0, 0, DAY_MS, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t0 << " -> " << c.t1);
    EXPECT_EQ(t_per24(c.t0, c.t1), c.per24);
    EXPECT_EQ(t_per0(c.t0, c.t1), c.per0);
    EXPECT_EQ(t_mid(c.t0, c.t1), c.mid);
  }
}

TEST(TimeOfDay, ReadTime) {
  struct Case {
    const char* text;
    int used;
    int ms;
  } cases[] = {
      {"0:0", 3, 0},
      {"23:59:59", 8, DAY_MS - 1000},
      {"7:5", 3, 7 * H + 5 * 60000},
      {"12:30:", 5, 12 * H + 30 * 60000},
      {"1:30x", 4, 90 * 60000},
      {"1:5", 3, 65 * 60000},
      {"12:00+00:10", 5, 12 * H},
      {"24:00", 0, -1},
      {"12:60", 0, -1},
      {"12:00:60", 0, -1},
      {"123:00", 0, -1},
      {"", 0, -1},
      {"x", 0, -1},
      {"-1:00", 0, -1},
      // The platform's conversion: white space before a number is skipped,
      // and a field's width of two counts a sign.
      {" 1: 2", 5, H + 2 * 60000},
      {"+1:+2", 5, H + 2 * 60000},
      {"+12:00", 0, -1},  // "+1" fills the hour field
      {"01:02:03.5", 8, H + 2 * 60000 + 3000},
      {"1:2:3", 5, H + 2 * 60000 + 3000},
      {"12:30:5x", 7, 12 * H + 30 * 60000 + 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int ms = -1;
    EXPECT_EQ(readTime(c.text, &ms), c.used);
    EXPECT_EQ(ms, c.ms);
  }
}

// The clock as the program reads it. The CTest entry FrozenClock.readings
// runs this with libfaketime preloaded and the clock frozen at
// PELORIN_FROZEN_AT, 2026-12-22 00:00:00.999999 UTC; a run without it skips.
// Moving the midnight origin stands for readings on other days.
TEST(FrozenClock, WallClockReadingsWrapAtMidnight) {
  if (!std::getenv("PELORIN_FROZEN_AT")) GTEST_SKIP() << "runs under the frozen clock of its own CTest entry";
  resetTimeOfDay();
  setupMidn();
  const std::time_t midnight = time_midnight;
  EXPECT_EQ(midnight % 86400, 0) << "the local midnight under TZ=UTC";
  struct Case {
    std::time_t origin;  // the midnight origin, against the frozen reading
    int ms;
  } cases[] = {
      {midnight, 999},                         // the microseconds are cut to milliseconds
      {midnight - 86399, DAY_MS - 1},          // the last millisecond of the day
      {midnight - 86400, 999},                 // a whole day later: the same time of day
      {midnight - 2 * 86400 - 3600, H + 999},  // two days and an hour later
      {midnight + 1, DAY_MS - 1},              // a reading before the origin wraps back into the day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin - midnight << " s from the reading's midnight");
    time_midnight = c.origin;
    EXPECT_EQ(calcNow(), c.ms);
  }
  resetTimeOfDay();
}

}  // namespace
}  // namespace pelorin
