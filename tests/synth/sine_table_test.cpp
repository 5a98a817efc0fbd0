/*
 * Fills the sine table and checks sample entries, its peaks and its symmetry; quarter cycles fall
 * at entries 4096, 8192 and 12288.
 */
#include "synth/sine_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/reset.h"

namespace pelorin {
namespace {

// Entry 4095 lies about 0.04 below the peak of 524287, so truncation gives 524286 where rounding
// would give 524287.
TEST(SineTable, KnownEntries) {
  resetState();
  init_sin_table();
  struct Case {
    int index, value;
  } cases[] = {{0, 0}, {1, 201}, {4095, 524286}, {4096, 524287}, {8192, 0}, {12288, -524287}};
  for (const Case& c : cases) EXPECT_EQ(sin_table[c.index], c.value) << "entry " << c.index;
}

TEST(SineTable, PeakIsJustBelowTwoToTheNineteenth) {
  resetState();
  init_sin_table();
  auto [low, high] = std::minmax_element(sin_table, sin_table + SIN_SIZE);
  EXPECT_EQ(*high, SIN_PEAK);
  EXPECT_EQ(*low, -SIN_PEAK);
  // Truncation toward zero makes the two half-cycles mirror images.
  for (int i = 1; i < SIN_SIZE / 2; ++i) ASSERT_EQ(sin_table[SIN_SIZE - i], -sin_table[i]) << "entry " << i;
}

}  // namespace
}  // namespace pelorin
