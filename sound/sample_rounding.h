// A decoded float sample as a 16-bit one, inline: the conversion runs once
// for every sample of a bed that is decoded as floats (a resampled file), so
// a call for each, through the library's rounding function, costs more than
// the arithmetic.
#pragma once

#include <cstdint>

namespace pelorin {

// A float sample of full scale 1.0 as a 16-bit value, rounded to the nearest
// and ties to even (as lrintf in the default rounding mode gives it),
// clamped; NaN is silence. Within the clamp the scaled value is below 2^22
// in size, so adding and taking away 1.5 x 2^23 leaves it rounded to a whole
// number by the float arithmetic itself.
inline std::int16_t floatToSample(float v) {
  if (v != v) return 0;  // NaN
  float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  constexpr float ROUNDER = 12582912.0f;
  float whole = (s + ROUNDER) - ROUNDER;
  return static_cast<std::int16_t>(static_cast<int>(whole));
}

}  // namespace pelorin
