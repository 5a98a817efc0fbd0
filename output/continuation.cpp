#include "output/continuation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace pelorin {

namespace {

// Enough poles for a few tones and a coloured noise; the history of Opus's
// end (26.5 ms) holds about 50 of these at 8000 Hz.
constexpr std::size_t ORDER = 24;

// The prediction filter 1 + a1 z^-1 + ... of one channel by Burg's method,
// whose filter is stable whatever the history (the prediction dies away
// rather than grows) and which follows a steady tone closely.
using Filter = std::array<double, ORDER + 1>;

Filter filterOf(const std::vector<double>& x) {
  Filter a{};
  a[0] = 1;
  std::vector<double> forward(x), backward(x);
  const std::size_t n = x.size();
  for (std::size_t m = 0; m < ORDER; ++m) {
    double num = 0, den = 0;
    for (std::size_t i = m + 1; i < n; ++i) {
      num += forward[i] * backward[i - 1];
      den += forward[i] * forward[i] + backward[i - 1] * backward[i - 1];
    }
    if (den <= 0) break;
    double k = -2 * num / den;
    for (std::size_t i = n - 1; i > m; --i) {
      double f = forward[i];
      forward[i] = f + k * backward[i - 1];
      backward[i] = backward[i - 1] + k * f;
    }
    Filter before = a;
    for (std::size_t i = 1; i <= m + 1; ++i) a[i] = before[i] + k * before[m + 1 - i];
  }
  return a;
}

int clampedSample(double v) {
  constexpr double most = 2147483647.0, least = -2147483648.0;
  return static_cast<int>(std::clamp(v, least, most));
}

}  // namespace

void continueSound(const int* history, std::size_t kept, int* out, std::size_t count) {
  for (std::size_t c = 0; c < 2; ++c) {
    if (kept <= ORDER) {
      for (std::size_t f = 0; f < count; ++f) out[2 * f + c] = 0;
      continue;
    }
    std::vector<double> x(kept);
    for (std::size_t f = 0; f < kept; ++f) x[f] = history[2 * f + c];
    Filter a = filterOf(x);
    for (std::size_t f = 0; f < count; ++f) {
      double v = 0;
      for (std::size_t j = 1; j <= ORDER; ++j) v -= a[j] * x[x.size() - j];
      x.push_back(v);
      out[2 * f + c] = clampedSample(v);
    }
  }
}

}  // namespace pelorin
