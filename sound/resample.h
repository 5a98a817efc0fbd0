// Resampling at libsoxr's high quality, on the calling thread alone (the
// same output every run): the one file that sees libsoxr, for the beds that
// are brought to the output's rate and for the encoder that brings the
// output to a rate its format takes. Built with the sound files
// (resample_sndfile.cpp); a build without them resamples nothing.
#pragma once

#include <cstddef>

namespace pelorin {

struct Resampler;

// The samples a resampler takes and gives, interleaved.
enum class ResampledSamples { FLOAT32, INT32 };

// A resampler of channels channels from rate from to rate to; null with the
// reason in *reason when it cannot be made.
Resampler* makeResampler(int from, int to, int channels, ResampledSamples samples, const char** reason);

// Takes up to in_frames frames of in (in null: the input has ended, and what
// the filter holds comes out) and gives up to out_frames frames into out;
// *used (when used is not null) and *made say how many. Returns null, or the
// library's reason when it fails.
const char* resample(Resampler* resampler, const void* in, std::size_t in_frames, std::size_t* used, void* out,
                     std::size_t out_frames, std::size_t* made);

// Frees the resampler; null is harmless.
void freeResampler(Resampler* resampler);

}  // namespace pelorin
