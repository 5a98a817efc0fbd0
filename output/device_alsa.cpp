// The sound device through ALSA's libasound. Its "default" device reaches
// PipeWire, PulseAudio or the card itself, whichever the machine has.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>

#include "output/device_backend.h"

namespace pelorin {

namespace {
snd_pcm_t* pcm = nullptr;
const char* failure = "";

// The library reports its own troubles on standard error ("ALSA lib ..."):
// what matters reaches the user as one message of ours instead.
void quiet(const char*, int, const char*, int, const char*, ...) {}

const char* closeWith(int err) {
  snd_pcm_close(pcm);
  pcm = nullptr;
  return snd_strerror(err);
}
}  // namespace

bool backendBuilt() { return true; }

const char* backendOpen(const char* name, int rate, int bits, int buffer_us) {
  snd_lib_error_set_handler(quiet);
  // Opened without blocking, so that a device in use by another program is
  // reported instead of waited for; the writes then block.
  int err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    pcm = nullptr;
    return snd_strerror(err);
  }
  if ((err = snd_pcm_nonblock(pcm, 0)) < 0) return closeWith(err);
  snd_pcm_format_t format = bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16;
  // Resampling allowed: a device that cannot take the rate converts it.
  err = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, 2, static_cast<unsigned>(rate), 1,
                           static_cast<unsigned>(buffer_us));
  if (err < 0) return closeWith(err);
  return nullptr;
}

long backendPlay(const void* data, long frames) {
  snd_pcm_sframes_t done = snd_pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
  if (done >= 0) return done;
  if (done == -EINTR || done == -EAGAIN) return 0;
  // An underrun (-EPIPE) or a suspended device (-ESTRPIPE): prepare it again
  // and go on playing.
  int recovered = snd_pcm_recover(pcm, static_cast<int>(done), 1);
  if (recovered == 0) return 0;
  // The reason the device could not be brought back says more than the
  // underrun that sent us there.
  failure = snd_strerror(recovered);
  return -1;
}

const char* backendDrain() {
  for (;;) {
    int err = snd_pcm_drain(pcm);
    if (err == 0) return nullptr;
    if (err == -EINTR || err == -EAGAIN) continue;
    // An underrun at the very end means that everything has been played.
    if (err == -EPIPE) return nullptr;
    return snd_strerror(err);
  }
}

const char* backendFailure() { return failure; }

void backendClose() {
  if (pcm) snd_pcm_close(pcm);
  pcm = nullptr;
}

}  // namespace pelorin
