#include "sound/seam.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace pelorin {

namespace {

// Single precision is enough to rank the places (the chosen one's likeness
// is then summed exactly), and halves the memory beside a bed just read.
using Complex = std::complex<float>;

// The turns of a transform of the given size: e^(-2 pi i k / size) for k
// below size / 2, each stage taking every (size / len)-th.
std::vector<Complex> turnsFor(std::size_t size) {
  std::vector<Complex> turns(size / 2);
  for (std::size_t k = 0; k < size / 2; ++k) {
    double angle = -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    turns[k] = Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  }
  return turns;
}

// An in-place radix-2 transform of the turns' size; inverse without the
// division by the size, which a correlation's ratio does not need.
void transform(std::vector<Complex>& x, const std::vector<Complex>& turns, bool inverse) {
  std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    std::size_t half = len / 2, stride = n / len;
    for (std::size_t start = 0; start < n; start += len)
      for (std::size_t k = 0; k < half; ++k) {
        Complex turn = inverse ? std::conj(turns[k * stride]) : turns[k * stride];
        Complex a = x[start + k], b = x[start + k + half] * turn;
        x[start + k] = a + b;
        x[start + k + half] = a - b;
      }
  }
}

// Both sides in one complex value: the real part of x times the conjugate of
// h is then the sum of the sides' products.
void pack(const std::int16_t* stereo, std::int64_t frames, std::vector<Complex>& x) {
  std::fill(x.begin(), x.end(), Complex(0, 0));
  for (std::int64_t f = 0; f < frames; ++f) x[static_cast<std::size_t>(f)] = Complex(stereo[2 * f], stereo[2 * f + 1]);
}

std::int64_t energy(const std::int16_t* stereo, std::int64_t frames) {
  std::int64_t e = 0;
  for (std::int64_t i = 0; i < 2 * frames; ++i) e += std::int64_t{stereo[i]} * stereo[i];
  return e;
}

double likenessAt(const std::int16_t* head, const std::int16_t* tail, std::int64_t fade) {
  std::int64_t cross = 0;
  for (std::int64_t i = 0; i < 2 * fade; ++i) cross += std::int64_t{head[i]} * tail[i];
  double norm = std::sqrt(static_cast<double>(energy(head, fade)) * static_cast<double>(energy(tail, fade)));
  return norm > 0 ? static_cast<double>(cross) / norm : 0.0;
}

inline std::int16_t rounded(double v) {
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::lrint(v));
}

}  // namespace

std::int64_t seamFade(std::int64_t length, int rate) { return std::min<std::int64_t>(rate, length / 8); }

std::int64_t seamSearchFrom(std::int64_t length, std::int64_t fade, int rate) {
  std::int64_t quarter = length - length / 4;
  std::int64_t nearest = length - fade - std::int64_t{SEAM_SEARCH_SECONDS} * rate;
  return std::min(std::max(quarter, nearest), length - fade);
}

// The correlations come from transforms of twice the fade or so, piece by
// piece of the region (each piece gives every start whose fade frames lie
// within it), so that the search costs little memory beside the bed.
SeamChoice chooseSeam(const std::int16_t* head, const std::int16_t* region, std::int64_t from, std::int64_t length,
                      std::int64_t fade) {
  if (fade <= 0) return SeamChoice{length, 1.0};
  std::int64_t frames = length - from, starts = length - fade - from + 1;
  std::size_t size = 2;
  while (size < static_cast<std::size_t>(2 * fade)) size <<= 1;
  auto per_piece = static_cast<std::int64_t>(size) - fade + 1;
  std::vector<Complex> turns = turnsFor(size), h(size), x(size);
  pack(head, fade, h);
  transform(h, turns, false);
  // The energy of every window of fade frames, from running sums.
  std::vector<std::int64_t> sums(static_cast<std::size_t>(frames) + 1, 0);
  for (std::int64_t f = 0; f < frames; ++f)
    sums[f + 1] =
        sums[f] + std::int64_t{region[2 * f]} * region[2 * f] + std::int64_t{region[2 * f + 1]} * region[2 * f + 1];
  double head_energy = static_cast<double>(energy(head, fade));
  std::int64_t best = starts - 1;
  double best_score = -2.0;
  for (std::int64_t first = 0; first < starts; first += per_piece) {
    pack(region + 2 * first, std::min<std::int64_t>(static_cast<std::int64_t>(size), frames - first), x);
    transform(x, turns, false);
    for (std::size_t i = 0; i < size; ++i) x[i] *= std::conj(h[i]);
    transform(x, turns, true);
    for (std::int64_t k = first; k < std::min(starts, first + per_piece); ++k) {
      double norm = static_cast<double>(size) * std::sqrt(head_energy * static_cast<double>(sums[k + fade] - sums[k]));
      double score = norm > 0 ? x[static_cast<std::size_t>(k - first)].real() / norm : 0.0;
      if (score >= best_score) {
        best_score = score;
        best = k;
      }
    }
  }
  return SeamChoice{from + best, likenessAt(head, region + 2 * best, fade)};
}

SeamGains seamGains(std::int64_t p, std::int64_t fade, double likeness) {
  double rho = std::clamp(likeness, 0.0, 1.0);
  double s = std::sin(std::numbers::pi / 2 * (static_cast<double>(p) + 0.5) / static_cast<double>(fade));
  double rise = s * s, fall = 1.0 - rise;
  double norm = 1.0 / std::sqrt(rise * rise + fall * fall + 2 * rho * rise * fall);
  return SeamGains{rise * norm, fall * norm};
}

std::vector<std::int16_t> crossFade(const std::int16_t* head, const std::int16_t* tail, std::int64_t fade,
                                    double likeness) {
  std::vector<std::int16_t> seam(static_cast<std::size_t>(2 * fade));
  for (std::int64_t p = 0; p < fade; ++p) {
    SeamGains g = seamGains(p, fade, likeness);
    for (std::int64_t c = 2 * p; c < 2 * p + 2; ++c) seam[c] = rounded(head[c] * g.head + tail[c] * g.tail);
  }
  return seam;
}

}  // namespace pelorin
