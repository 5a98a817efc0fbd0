// The discrete Fourier transform the spectral tests of the renders share.
#pragma once

#include <complex>
#include <vector>

namespace pelorin::e2e {

// In-place radix-2 transform; the size is a power of two. The inverse is
// without the 1/n.
void fft(std::vector<std::complex<double>>& a, bool inverse = false);

}  // namespace pelorin::e2e
