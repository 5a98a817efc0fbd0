/*
 * Passes each call on to libsoxr: a Resampler pointer is the soxr_t itself under another type,
 * with no state kept beside it.
 */
#include <soxr.h>

#include "sound/resample.h"

namespace pelorin {

Resampler* makeResampler(int from, int to, int channels, ResampledSamples samples, const char** reason) {
  soxr_datatype_t type = samples == ResampledSamples::FLOAT32 ? SOXR_FLOAT32_I : SOXR_INT32_I;
  soxr_io_spec_t io = soxr_io_spec(type, type);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no threads of its own: the same bytes every run
  soxr_error_t failed = nullptr;
  soxr_t made = soxr_create(from, to, static_cast<unsigned>(channels), &failed, &io, &quality, &runtime);
  // Written on failure alone: after a success *reason still holds what the caller put there.
  if (!made) *reason = failed ? failed : "the resampler cannot be started";
  return reinterpret_cast<Resampler*>(made);
}

const char* resample(Resampler* resampler, const void* in, std::size_t in_frames, std::size_t* used, void* out,
                     std::size_t out_frames, std::size_t* made) {
  // When out fills first, part of in may stay untaken; the caller offers it again from *used on,
  // as readResampled does.
  return soxr_process(reinterpret_cast<soxr_t>(resampler), in, in_frames, used, out, out_frames, made);
}

void freeResampler(Resampler* resampler) {
  // startResampler comes here with null on a file's first start.
  if (resampler) soxr_delete(reinterpret_cast<soxr_t>(resampler));
}

}  // namespace pelorin
