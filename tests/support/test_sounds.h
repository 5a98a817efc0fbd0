// Sound files that the tests make and read themselves, through
// libsndfile and libsoxr directly: no sound file comes from elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::test_sounds {

// Interleaved 16-bit frames and what they are.
struct Sound {
  std::vector<std::int16_t> samples;  // channels values per frame
  int channels = 2;
  int rate = 44100;
  std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

// A rain-like noise: white noise through a gentle low-pass, with a slow swell,
// at about level (0 to 1) of full scale in RMS; the two sides differ. The
// same seed gives the same noise.
Sound rainNoise(double seconds, int rate, double level, unsigned seed = 1, int channels = 2);

// Steady white noise, Gaussian, at level (0 to 1) of full scale in RMS.
Sound steadyNoise(double seconds, int rate, double level, unsigned seed = 1);

// A sine of frequency Hz at peak (0 to 1), the same in every channel.
Sound sineTone(double seconds, int rate, double frequency, double peak, int channels = 2);

// Writes sound to path through libsndfile in the format its extension names
// (.wav, .flac, .ogg, .opus; 16-bit where the format has a sample width).
// Fails the test when it cannot.
void writeSound(const std::string& path, const Sound& sound);

// Reads path through libsndfile as 16-bit frames; fails the test when it
// cannot.
Sound readSound(const std::string& path);

// The sound at another rate through libsoxr's high quality setting, in one go.
Sound resampled(const Sound& sound, int rate);

// The left channel of 16-bit stereo, as doubles.
std::vector<double> leftOf(const std::vector<std::int16_t>& stereo);

// The correlation coefficient of the first n values of a and b.
double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t n);

}  // namespace pelorin::test_sounds
