// The inline conversion of a decoded float sample gives what the library's
// rounding gave, sample for sample: the ties, their neighbours, the clamps
// and a sweep through the floats of the range.
#include "sound/sample_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace pelorin {
namespace {

std::int16_t byTheLibrary(float v) {
  if (std::isnan(v)) return 0;
  float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(std::lrintf(s));
}

TEST(SampleRounding, IsTheLibrarysRoundingForEveryKindOfValue) {
  for (int n = -32770; n <= 32770; ++n) {
    float tie = (static_cast<float>(n) + 0.5f) / 32768.0f;
    for (float v : {tie, std::nextafter(tie, 2.0f), std::nextafter(tie, -2.0f), static_cast<float>(n) / 32768.0f})
      ASSERT_EQ(floatToSample(v), byTheLibrary(v)) << v;
  }
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::denorm_min()})
    EXPECT_EQ(floatToSample(v), byTheLibrary(v)) << v;
  // Every 61st float up to 2.0, of either sign.
  for (std::uint32_t bits = 0; bits < 0x40000000u; bits += 61) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      std::uint32_t pattern = bits | sign;
      float v;
      std::memcpy(&v, &pattern, sizeof v);
      ASSERT_EQ(floatToSample(v), byTheLibrary(v)) << v;
    }
  }
}

}  // namespace
}  // namespace pelorin
