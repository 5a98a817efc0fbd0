/*
 * Makes test signals in memory, carries them to and from sound files, and measures how alike two
 * of them are. A Sound holds interleaved samples with its channel count and rate, and passes from
 * the generators through writeSound, readSound or resampled; leftOf then picks one channel for
 * correlation. Values computed in floating point return to 16 bits through toSample. File and
 * resampler failures are reported as test failures, not as return values.
 */
#include "tests/support/test_sounds.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace pelorin::test_sounds {

namespace {
// Clamps before rounding, since noise peaks and resampling overshoot can pass full scale and would
// otherwise wrap to the opposite sign.
std::int16_t toSample(double v) { return static_cast<std::int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0))); }

int formatOf(const std::string& path) {
  auto ends = [&](const char* ext) { return path.ends_with(ext); };
  if (ends(".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ends(".ogg")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  // Opus takes only 8000, 12000, 16000, 24000 and 48000 Hz, so a Sound at the default 44100 cannot
  // be written in this format.
  if (ends(".opus")) return SF_FORMAT_OGG | SF_FORMAT_OPUS;
  return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}
}  // namespace

// The low-pass settles at an RMS of sqrt((1 - a) / (1 + a)) for unit white noise; gain divides by
// that, which brings the result to level.
Sound rainNoise(double seconds, int rate, double level, unsigned seed, int channels) {
  Sound s{{}, channels, rate};
  auto frames = static_cast<std::size_t>(seconds * rate);
  s.samples.resize(frames * static_cast<std::size_t>(channels));
  std::mt19937 gen(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> low(static_cast<std::size_t>(channels), 0.0);
  // A one-pole low-pass at about 3 kHz keeps a white noise's RMS near 0.45.
  double a = std::exp(-2 * M_PI * 3000.0 / rate), gain = level * 32768.0 / std::sqrt((1 - a) / (1 + a));
  for (std::size_t f = 0; f < frames; ++f) {
    // The swell moves the gain between 0.8 and 1.2 about every 3.3 seconds.
    double swell = 1 + 0.2 * std::sin(2 * M_PI * 0.3 * static_cast<double>(f) / rate);
    for (int c = 0; c < channels; ++c) {
      double& y = low[static_cast<std::size_t>(c)];
      // Each channel has its own filter state and its own draws, which keeps the sides
      // independent.
      y = a * y + (1 - a) * white(gen);
      s.samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = toSample(gain * swell * y);
    }
  }
  return s;
}

Sound steadyNoise(double seconds, int rate, double level, unsigned seed) {
  Sound s{{}, 2, rate};
  // The frame count is cut to a whole number before doubling, so both channels have equally many
  // samples.
  s.samples.resize(2 * static_cast<std::size_t>(seconds * rate));
  std::mt19937 gen(seed);
  std::normal_distribution<double> white(0.0, level * 32768.0);
  for (std::int16_t& v : s.samples) v = toSample(white(gen));
  return s;
}

Sound sineTone(double seconds, int rate, double frequency, double peak, int channels) {
  Sound s{{}, channels, rate};
  // Rounded, so that a product just under a whole number, such as 7999.9999, still gives 8000
  // frames.
  auto frames = static_cast<std::size_t>(std::lround(seconds * rate));
  s.samples.resize(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s.samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          toSample(peak * 32767.0 * std::sin(2 * M_PI * frequency * static_cast<double>(f) / rate));
  return s;
}

void writeSound(const std::string& path, const Sound& sound) {
  SF_INFO info{};
  info.samplerate = sound.rate;
  info.channels = sound.channels;
  info.format = formatOf(path);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE returns from this function only, so the caller runs on after a failed open.
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  auto frames = static_cast<sf_count_t>(sound.frames());
  EXPECT_EQ(sf_writef_short(f, sound.samples.data(), frames), frames) << sf_strerror(f);
  sf_close(f);
}

Sound readSound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Sound s;
  // ASSERT_NE needs a void function, so the failure is recorded here and an empty Sound is
  // returned below.
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!f) return s;
  s.channels = info.channels;
  s.rate = info.samplerate;
  s.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_short(f, s.samples.data(), info.frames), info.frames);
  sf_close(f);
  return s;
}

Sound resampled(const Sound& sound, int rate) {
  std::vector<float> in(sound.samples.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(sound.samples[i] / 32768.0);
  // The division rounds down and the extra frame holds the remainder: 1000 frames from 44100 to
  // 48000 Hz come to 1088.4, so there is room for 1089.
  std::size_t out_frames = sound.frames() * static_cast<std::size_t>(rate) / static_cast<std::size_t>(sound.rate) + 1;
  std::vector<float> out(out_frames * static_cast<std::size_t>(sound.channels));
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::size_t done = 0;
  soxr_error_t failed = soxr_oneshot(sound.rate, rate, static_cast<unsigned>(sound.channels), in.data(), sound.frames(),
                                     nullptr, out.data(), out_frames, &done, &io, &quality, nullptr);
  EXPECT_EQ(failed, nullptr) << failed;
  Sound s{{}, sound.channels, rate};
  // Only the frames that soxr reports as written are kept, not the whole buffer.
  s.samples.resize(done * static_cast<std::size_t>(sound.channels));
  for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = toSample(out[i] * 32768.0);
  return s;
}

std::vector<double> leftOf(const std::vector<std::int16_t>& stereo) {
  std::vector<double> left(stereo.size() / 2);
  for (std::size_t f = 0; f < left.size(); ++f) left[f] = stereo[2 * f];
  return left;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
  // Cut to the shorter input, so signals whose lengths differ by a few frames can be compared. If
  // n comes to 0, the result is NaN.
  n = std::min({n, a.size(), b.size()});
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a[i] / static_cast<double>(n);
    mb += b[i] / static_cast<double>(n);
  }
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // With the means taken out and the spreads divided out below, neither a constant offset nor a
    // positive gain changes the result.
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

}  // namespace pelorin::test_sounds
