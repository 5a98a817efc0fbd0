// Isochronic tones and monaural beats as a listener meets them, measured on
// renders of the built program: against a floating-point model of their
// formulas, in their spectra and envelopes, and for clicks where they start,
// slide and change kind.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Stereo {
  std::vector<double> left, right;
};

Stereo split(const std::string& raw) {
  std::vector<std::int16_t> both = samples16(raw);
  Stereo s;
  for (std::size_t f = 0; f + 1 < both.size(); f += 2) {
    s.left.push_back(both[f]);
    s.right.push_back(both[f + 1]);
  }
  return s;
}

// A raw 16-bit render of one tone-set given on the command line.
Stereo render(const std::vector<std::string>& voices, int rate, const std::string& length) {
  RunResult r = runPelorin(join({"-Q", "-L", length, "-r", std::to_string(rate), "-O", "-i"}, voices));
  EXPECT_EQ(r.status, 0) << r.err;
  return split(r.out);
}

// A raw 16-bit render of a sequence from its first time line.
Stereo renderSequence(const std::string& text, int rate, const std::string& length) {
  RunResult r = runPelorin({"-Q", "-S", "-L", length, "-r", std::to_string(rate), "-O", writeFile("s.seq", text)});
  EXPECT_EQ(r.status, 0) << r.err;
  return split(r.out);
}

constexpr double TWO_PI = 2 * M_PI;

// The peak of a voice at amplitude percent: one voice at 100 % peaks at
// 524287 x 4096 / 2^16 in the output.
double peakOf(double percent) { return percent / 100 * 524287.0 * 4096 / 65536; }

// The isochronic envelope: sin^2(2 pi p) over the first half of each cycle
// of p, then silence.
double envelope(double p) {
  p -= std::floor(p);
  return p < 0.5 ? std::pow(std::sin(TWO_PI * p), 2) : 0.0;
}

// The two formulas, from phase 0 at the voice's first frame.
double isoModel(double carrier, double rate_hz, double percent, double t) {
  return peakOf(percent) * envelope(std::fabs(rate_hz) * t) * std::sin(TWO_PI * carrier * t);
}

double monoModel(double carrier, double beat, double percent, double t) {
  return peakOf(percent) * (std::sin(TWO_PI * (carrier + beat / 2) * t) + std::sin(TWO_PI * (carrier - beat / 2) * t)) /
         2;
}

double largestMagnitude(const std::vector<double>& x) {
  double most = 0;
  for (double v : x) most = std::max(most, std::fabs(v));
  return most;
}

// Ten seconds of each voice against its model: the difference is at least
// 50 dB below the signal in RMS and nowhere more than 1 % of the peak (a table
// read at a truncated index stays near -63 dB); the voice peaks where a
// binaural voice of the same amplitude does, within 1 %; both ears are the same.
TEST(Pulses, RendersFollowTheModelOfTheirFormulas) {
  struct Case {
    const char* word;
    bool iso;
  } cases[] = {{"iso300+7/50", true}, {"mono300+7/50", false}};
  for (int rate : {44100, 8000}) {
    double binaural_peak = largestMagnitude(render({"300+7/50"}, rate, "00:00:10").left);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.word << " at " << rate << " Hz");
      Stereo s = render({c.word}, rate, "00:00:10");
      ASSERT_EQ(s.left.size(), static_cast<std::size_t>(10 * rate));
      EXPECT_TRUE(s.left == s.right) << "the ears differ";
      double signal = 0, error = 0, worst = 0;
      for (std::size_t f = 0; f < s.left.size(); ++f) {
        double t = static_cast<double>(f) / rate;
        double model = c.iso ? isoModel(300, 7, 50, t) : monoModel(300, 7, 50, t);
        signal += model * model;
        error += (s.left[f] - model) * (s.left[f] - model);
        worst = std::max(worst, std::fabs(s.left[f] - model));
      }
      double below = 10 * std::log10(signal / error);
      EXPECT_GE(below, 50) << "the error is " << below << " dB below the signal";
      EXPECT_LE(worst, 0.01 * peakOf(50));
      EXPECT_NEAR(largestMagnitude(s.left), binaural_peak, 0.01 * binaural_peak);
    }
  }
}

// The amplitude spectrum of the first size frames under a four-term
// Blackman-Harris window, whose side lobes lie below -92 dB; in dB against
// the strongest bin.
std::vector<double> spectrumDb(const std::vector<double>& x, std::size_t size) {
  std::vector<std::complex<double>> a(size);
  for (std::size_t i = 0; i < size; ++i) {
    double w = TWO_PI * static_cast<double>(i) / static_cast<double>(size);
    a[i] = x[i] * (0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w));
  }
  fft(a);
  std::vector<double> db(size / 2);
  double most = 0;
  for (std::size_t k = 0; k < db.size(); ++k) most = std::max(most, std::abs(a[k]));
  for (std::size_t k = 0; k < db.size(); ++k) db[k] = 20 * std::log10(std::abs(a[k]) / most + 1e-300);
  return db;
}

// The strongest level, dB, within a main lobe's width of the frequency.
double levelAt(const std::vector<double>& db, double hz, double bin) {
  auto centre = static_cast<long>(std::lround(hz / bin));
  double most = -400;
  for (long k = centre - 4; k <= centre + 4; ++k)
    if (k >= 0 && k < static_cast<long>(db.size())) most = std::max(most, db[static_cast<std::size_t>(k)]);
  return most;
}

// The power, dB, of the main lobe around the frequency: the sum over its
// bins, which does not depend on where between two bins the line falls.
double lobePower(const std::vector<double>& db, double hz, double bin) {
  auto centre = static_cast<long>(std::lround(hz / bin));
  double sum = 0;
  for (long k = centre - 6; k <= centre + 6; ++k)
    if (k >= 0 && k < static_cast<long>(db.size())) sum += std::pow(10.0, db[static_cast<std::size_t>(k)] / 10);
  return 10 * std::log10(sum);
}

// Every bin above -60 dB lies within a main lobe's width of one of the lines.
void expectOnlyLines(const std::vector<double>& db, double bin, const std::vector<double>& lines) {
  std::size_t stray = 0;
  double loudest_stray = -400, where = 0;
  for (std::size_t k = 0; k < db.size(); ++k) {
    if (db[k] < -60) continue;
    double hz = static_cast<double>(k) * bin;
    bool near = false;
    for (double line : lines) near = near || std::fabs(hz - line) <= 5 * bin;
    if (!near) {
      ++stray;
      if (db[k] > loudest_stray) {
        loudest_stray = db[k];
        where = hz;
      }
    }
  }
  EXPECT_EQ(stray, 0u) << "loudest other component " << loudest_stray << " dB at " << where << " Hz";
}

// A minute of an isochronic tone: its carrier and the sidebands at carrier
// ± k x rate, and nothing else above -60 dB; its envelope, the RMS of each
// twentieth of a pulse, peaks at the rate (± 0.01 Hz) and is silent, below
// -60 dBFS, in the second half of every cycle.
TEST(Pulses, IsochronicSpectrumAndEnvelope) {
  const int rate = 44100;
  Stereo s = render({"iso300+7/50"}, rate, "00:01:00");
  ASSERT_EQ(s.left.size(), static_cast<std::size_t>(60 * rate));
  const std::size_t size = std::size_t{1} << 21;  // 47.6 s in bins of 0.021 Hz
  std::vector<double> db = spectrumDb(s.left, size);
  double bin = static_cast<double>(rate) / size;
  std::vector<double> lines;
  for (int k = -42; k <= 42; ++k) lines.push_back(300 + 7.0 * k);
  EXPECT_GT(levelAt(db, 300, bin), -1) << "the carrier is the strongest line";
  for (double hz : {293.0, 307.0, 286.0, 314.0}) EXPECT_GT(levelAt(db, hz, bin), -20) << "sideband at " << hz;
  expectOnlyLines(db, bin, lines);

  // The envelope, from the render alone.
  const std::size_t window = rate / (20 * 7);
  std::vector<double> rms;
  for (std::size_t at = 0; at + window <= s.left.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += s.left[i] * s.left[i];
    rms.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  double loudest = largestMagnitude(rms);
  std::vector<double> peaks;  // the window centres, in s, of the envelope's maxima
  for (std::size_t i = 1; i + 1 < rms.size(); ++i)
    if (rms[i] > 0.5 * loudest && rms[i] >= rms[i - 1] && rms[i] > rms[i + 1])
      peaks.push_back((static_cast<double>(i * window) + window / 2.0) / rate);
  ASSERT_GT(peaks.size(), 400u);
  double period = (peaks.back() - peaks.front()) / static_cast<double>(peaks.size() - 1);
  EXPECT_NEAR(1 / period, 7.0, 0.01);
  for (std::size_t k = 1; k < peaks.size(); ++k) EXPECT_NEAR(peaks[k] - peaks[k - 1], period, 1.5 / (20 * 7));
  // Each cycle starts a quarter of a period before its peak; the windows that
  // lie wholly in the second half of a cycle are silent.
  double silence = 32768 * std::pow(10.0, -60 / 20.0);
  std::size_t checked = 0;
  for (double peak : peaks) {
    double from = peak + period / 4, to = peak + 3 * period / 4;
    for (std::size_t i = 0; i < rms.size(); ++i) {
      double t0 = static_cast<double>(i * window) / rate, t1 = static_cast<double>((i + 1) * window) / rate;
      if (t0 < from || t1 > to) continue;
      EXPECT_LT(rms[i], silence) << "at " << t0 << " s";
      ++checked;
    }
  }
  EXPECT_GT(checked, 400u * 8);
}

// A minute of a monaural beat: in each ear its two tones at carrier ± beat/2,
// equally loud, and nothing else above -60 dB; the ears are identical.
TEST(Pulses, MonauralSpectrum) {
  const int rate = 44100;
  Stereo s = render({"mono300+7/50"}, rate, "00:01:00");
  EXPECT_TRUE(s.left == s.right) << "the ears differ";
  const std::size_t size = std::size_t{1} << 21;
  std::vector<double> db = spectrumDb(s.left, size);
  double bin = static_cast<double>(rate) / size;
  EXPECT_GT(levelAt(db, 303.5, bin), -1);
  EXPECT_GT(levelAt(db, 296.5, bin), -1);
  EXPECT_NEAR(lobePower(db, 303.5, bin), lobePower(db, 296.5, bin), 0.05) << "the two tones are equally loud";
  expectOnlyLines(db, bin, {296.5, 303.5});
}

// The largest step between neighbouring samples, in either ear.
double largestStep(const Stereo& s) {
  double most = 0;
  for (std::size_t f = 1; f < s.left.size(); ++f)
    most = std::max({most, std::fabs(s.left[f] - s.left[f - 1]), std::fabs(s.right[f] - s.right[f - 1])});
  return most;
}

constexpr double ONE_DB = 1.1220184543019633;

// No pulse clicks: an isochronic tone steps from sample to sample no further
// than a steady tone of its carrier at its amplitude (within 1 dB); nor does a
// slide from one isochronic tone to another, or a change of kind from a
// binaural tone to a monaural beat to an isochronic tone, step further than
// the fastest of the tones.
TEST(Pulses, NoClicks) {
  const int rate = 44100;
  double steady = largestStep(render({"1000+0/50"}, rate, "00:00:05"));
  EXPECT_LE(largestStep(render({"iso1000+10/50"}, rate, "00:00:05")), steady * ONE_DB);

  double fastest = largestStep(render({"300+0/30"}, rate, "00:00:05"));
  Stereo slide = renderSequence("a: iso200+10/30\nb: iso300+4/30\n00:00:00 a ->\n00:00:20 b\n", rate, "00:00:30");
  EXPECT_LE(largestStep(slide), fastest * ONE_DB) << "the slide";

  double binaural = largestStep(render({"200+10/30"}, rate, "00:00:05"));
  Stereo changes = renderSequence(
      "a: 200+10/30\nb: mono200+10/30\nc: iso200+10/30\n00:00:00 a\n00:00:10 b\n00:00:20 c\n00:00:30 a\n", rate,
      "00:00:40");
  EXPECT_LE(largestStep(changes), binaural * ONE_DB) << "the changes of kind";
}

}  // namespace
}  // namespace pelorin::e2e
