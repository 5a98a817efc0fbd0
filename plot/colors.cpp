/*
 * Maps a beat's magnitude to an "#rrggbb" string, blending the two neighbouring anchor colours on
 * a logarithmic scale.
 */
#include "plot/colors.h"

#include <cmath>

#include "plot/svg.h"

namespace pelorin {

namespace {
// Beats must be positive and strictly rising: beatColor searches them in order and divides by
// differences of their logarithms.
struct Anchor {
  double beat;
  int r, g, b;
};

// Delta, theta, alpha, beta and gamma each get a colour of their own.
constexpr Anchor ANCHORS[] = {
    {1.0, 0x4c, 0x3f, 0xb0},  {3.0, 0x3b, 0x6f, 0xd8},  {6.0, 0x1f, 0x9b, 0xc4},
    {10.0, 0x22, 0xa0, 0x6b}, {18.0, 0xd9, 0xa2, 0x1b}, {35.0, 0xd6, 0x45, 0x3d},
};
constexpr int ANCHOR_COUNT = sizeof ANCHORS / sizeof ANCHORS[0];

int mix(int a, int b, double f) { return static_cast<int>(std::lround(a + (b - a) * f)); }
}  // namespace

std::string beatColor(double beat) {
  double b = std::fabs(beat);
  // Infinity and NaN take the first colour too, not the last.
  if (!std::isfinite(b) || b <= ANCHORS[0].beat) b = ANCHORS[0].beat;
  if (b >= ANCHORS[ANCHOR_COUNT - 1].beat) b = ANCHORS[ANCHOR_COUNT - 1].beat;
  int k = 0;
  while (k + 2 < ANCHOR_COUNT && b > ANCHORS[k + 1].beat) ++k;
  const Anchor& lo = ANCHORS[k];
  const Anchor& hi = ANCHORS[k + 1];
  // For beat 4, between 3 and 6, f is ln(4/3) / ln 2, about 0.415, so red is 47.
  double f = (std::log(b) - std::log(lo.beat)) / (std::log(hi.beat) - std::log(lo.beat));
  return textf("#%02x%02x%02x", mix(lo.r, hi.r, f), mix(lo.g, hi.g, f), mix(lo.b, hi.b, f));
}

}  // namespace pelorin
