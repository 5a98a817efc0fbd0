// The white and brown noise beds as a listener meets them, measured on long
// renders of the built program: their spectra, that they never repeat, and
// that they play at the level of pink noise.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "e2e/spectrum.h"

namespace pelorin::e2e {
namespace {

// The left channel of a raw 16-bit render of one voice, checked to be the
// same in both ears.
std::vector<double> render(const std::string& voice, int rate, const std::string& length) {
  RunResult r = runPelorin({"-Q", "-L", length, "-r", std::to_string(rate), "-O", "-i", voice});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::int16_t> both = samples16(r.out);
  std::vector<double> left(both.size() / 2);
  std::size_t differ = 0;
  for (std::size_t f = 0; f < left.size(); ++f) {
    left[f] = both[2 * f];
    if (both[2 * f] != both[2 * f + 1]) ++differ;
  }
  EXPECT_EQ(differ, 0u) << voice << " differs between the ears";
  return left;
}

// Power spectrum by averaging Hann-windowed segments (Welch), one value per
// bin of rate / size Hz.
std::vector<double> powerSpectrum(const std::vector<double>& x, std::size_t size) {
  std::vector<double> power(size / 2 + 1, 0.0);
  std::vector<std::complex<double>> seg(size);
  std::size_t segments = 0;
  for (std::size_t start = 0; start + size <= x.size(); start += size / 2, ++segments) {
    for (std::size_t i = 0; i < size; ++i)
      seg[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(size)));
    fft(seg, false);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(seg[k]);
  }
  for (double& p : power) p /= static_cast<double>(segments);
  return power;
}

// The level in dB of each third-octave band from low to high Hz (centres
// 20 x 2^(i/3)), with f^tilt applied first (tilt 2 turns brown flat).
std::vector<double> bandLevels(const std::vector<double>& power, int rate, std::size_t size, double low, double high,
                               double tilt) {
  std::vector<double> levels;
  double bin = static_cast<double>(rate) / static_cast<double>(size);
  for (double centre = low; centre <= high * 1.0001; centre *= std::cbrt(2.0)) {
    double lo = centre / std::pow(2.0, 1.0 / 6), hi = centre * std::pow(2.0, 1.0 / 6);
    double sum = 0;
    int bins = 0;
    for (auto k = static_cast<std::size_t>(std::ceil(lo / bin)); k * bin < hi && k < power.size(); ++k, ++bins)
      sum += power[k] * std::pow(k * bin, tilt);
    levels.push_back(10 * std::log10(sum / bins));
  }
  return levels;
}

// The band levels against their mean: the largest departure either way, dB.
double largestDeparture(const std::vector<double>& levels) {
  double mean = 0;
  for (double l : levels) mean += l / static_cast<double>(levels.size());
  double most = 0;
  for (double l : levels) most = std::max(most, std::abs(l - mean));
  return most;
}

// Ten minutes at 44100 Hz, in bins of 1.35 Hz: white is flat to 0.45 x rate,
// brown falls 6 dB an octave (flat once tilted by f^2) from 20 Hz to 5 kHz,
// each band within 1 dB of the fitted level.
TEST(NoiseBeds, SpectraOnTenMinuteRenders) {
  constexpr int RATE = 44100;
  constexpr std::size_t SIZE = 32768;
  struct Case {
    const char* voice;
    double high, tilt;
  } cases[] = {{"white/30", 0.45 * RATE / std::cbrt(2.0), 0}, {"brown/30", 5000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice);
    std::vector<double> levels =
        bandLevels(powerSpectrum(render(c.voice, RATE, "00:10"), SIZE), RATE, SIZE, 20, c.high, c.tilt);
    EXPECT_LT(largestDeparture(levels), 1.0);
    // Tilted the wrong way, a spectrum of the other colour is far from flat.
    EXPECT_GT(largestDeparture(
                  bandLevels(powerSpectrum(render(c.voice, RATE, "00:01"), SIZE), RATE, SIZE, 20, 5000, 2 - c.tilt)),
              10.0);
  }
}

// The normalised autocorrelation at every lag from 1 s to 5 minutes of ten
// minutes at 8000 Hz (brown's of its first difference): a noise that
// repeated, or held a pattern, within that span would show a peak there.
double largestCorrelation(std::vector<double> x, std::size_t first_lag, std::size_t last_lag) {
  double mean = 0;
  for (double v : x) mean += v / static_cast<double>(x.size());
  std::size_t n = 1;
  while (n < x.size() + last_lag + 1) n <<= 1;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = x[i] - mean;
  fft(a, false);
  for (auto& v : a) v = std::norm(v);
  fft(a, true);
  double zero = a[0].real();
  double most = 0;
  for (std::size_t lag = first_lag; lag <= last_lag; ++lag) most = std::max(most, std::abs(a[lag].real() / zero));
  return most;
}

TEST(NoiseBeds, NoCorrelationFromOneSecondToFiveMinutes) {
  constexpr int RATE = 8000;
  std::vector<double> white = render("white/30", RATE, "00:10");
  EXPECT_LT(largestCorrelation(white, RATE, 300 * RATE), 0.02);
  std::vector<double> brown = render("brown/30", RATE, "00:10");
  std::vector<double> steps(brown.size() - 1);
  for (std::size_t i = 0; i + 1 < brown.size(); ++i) steps[i] = brown[i + 1] - brown[i];
  EXPECT_LT(largestCorrelation(steps, RATE, 300 * RATE), 0.02);
  // The measure does find a repeat: pink noise's fine grain comes round
  // every 65536 random draws, about 4 s at this rate.
  EXPECT_GT(largestCorrelation(render("pink/30", RATE, "00:10"), RATE, 300 * RATE), 0.1);
}

double rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

// Switching a bed's colour keeps its level: over ten minutes white and brown
// have the RMS of pink noise at the same amplitude. (Brown's level wanders
// with its slow swings; ten minutes hold thousands of them.)
TEST(NoiseBeds, PlayAtTheLevelOfPinkNoise) {
  for (int rate : {44100, 8000}) {
    SCOPED_TRACE(rate);
    double pink = rms(render("pink/30", rate, "00:10"));
    for (const char* voice : {"white/30", "brown/30"}) {
      SCOPED_TRACE(voice);
      EXPECT_NEAR(20 * std::log10(rms(render(voice, rate, "00:10")) / pink), 0.0, 0.2);
    }
  }
}

}  // namespace
}  // namespace pelorin::e2e
