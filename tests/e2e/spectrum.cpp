/*
 * Puts the samples in bit-reversed order, then merges transforms of doubling length in place.
 */
#include "e2e/spectrum.h"

#include <cmath>
#include <utility>

namespace pelorin::e2e {

void fft(std::vector<std::complex<double>>& a, bool inverse) {
  std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    // Counts j up with its bits mirrored: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7.
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Without i < j each pair would be swapped twice, back to where it was.
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
    std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        // Both inputs are read before either is overwritten.
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

}  // namespace pelorin::e2e
