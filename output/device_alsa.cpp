// The sound device through ALSA's libasound. Its "default" device reaches
// PipeWire, PulseAudio or the card itself, whichever the machine has.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "output/device_backend.h"

namespace pelorin {

namespace {
snd_pcm_t* pcm = nullptr;
const char* failure = "";
// The device's descriptors for poll, asked for once: a sound server's
// plugin takes its lock for them.
constexpr int MAX_POLL_FDS = 8;
pollfd poll_fds[MAX_POLL_FDS];
int poll_count = -1;  // -1: not asked for yet

int devicePollFds() {
  int count = snd_pcm_poll_descriptors_count(pcm);
  if (count <= 0 || count > MAX_POLL_FDS) return 0;
  return std::max(0, snd_pcm_poll_descriptors(pcm, poll_fds, static_cast<unsigned>(count)));
}

// The library reports its own troubles on standard error ("ALSA lib ..."):
// what matters reaches the user as one message of ours instead.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// Whether the device would take rate, converting it where it must: when it
// would not, the rate is what the user has to change.
bool takesRate(int rate) {
  snd_pcm_hw_params_t* params = nullptr;
  if (snd_pcm_hw_params_malloc(&params) < 0) return true;
  bool takes = snd_pcm_hw_params_any(pcm, params) < 0 || snd_pcm_hw_params_set_rate_resample(pcm, params, 1) < 0 ||
               snd_pcm_hw_params_test_rate(pcm, params, static_cast<unsigned>(rate), 0) == 0;
  snd_pcm_hw_params_free(params);
  return takes;
}

// The buffer, in three periods: the device wakes the process once for each,
// as seldom as a buffer this short allows (a sound server takes no fewer).
int setHardware(snd_pcm_format_t format, int rate, int buffer_us) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return -ENOMEM;
  auto buffer = static_cast<unsigned>(buffer_us);
  unsigned periods = 3;
  int err = snd_pcm_hw_params_any(pcm, hw);
  // Resampling allowed: a device that cannot take the rate converts it.
  if (err >= 0) err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, format);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, 2);
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(rate), 0);
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
  if (err >= 0) err = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  snd_pcm_hw_params_free(hw);
  return err;
}

// Playing starts once the buffer is full (or backendStart), and the device
// wakes the process once a period has room.
int setSoftware() {
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_uframes_t period = 0;
  int err = snd_pcm_get_params(pcm, &buffer, &period);
  if (err < 0) return err;
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_sw_params_malloc(&sw) < 0) return -ENOMEM;
  err = snd_pcm_sw_params_current(pcm, sw);
  if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer / period * period);
  if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
  snd_pcm_sw_params_free(sw);
  return err;
}

OpenFailure closeWith(int err, bool rate_refused = false) {
  snd_pcm_close(pcm);
  pcm = nullptr;
  return {snd_strerror(err), rate_refused};
}
}  // namespace

bool backendBuilt() { return true; }

OpenFailure backendOpen(const char* name, int rate, int bits, int buffer_us) {
  snd_lib_error_set_handler(quiet);
  // Without blocking: a device in use by another program is reported
  // instead of waited for, and the waits are the device sink's own, short
  // enough to notice a stop.
  int err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    pcm = nullptr;
    return {snd_strerror(err), false};
  }
  snd_pcm_format_t format = bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16;
  err = setHardware(format, rate, buffer_us);
  if (err >= 0) err = setSoftware();
  if (err < 0) return closeWith(err, !takesRate(rate));
  return {};
}

long backendPlay(const void* data, long frames) {
  snd_pcm_sframes_t done = snd_pcm_writei(pcm, data, static_cast<snd_pcm_uframes_t>(frames));
  if (done >= 0) return done;
  if (done == -EINTR || done == -EAGAIN) return 0;
  // An underrun (-EPIPE) or a suspended device (-ESTRPIPE): prepare it again
  // and go on playing.
  int recovered = snd_pcm_recover(pcm, static_cast<int>(done), 1);
  if (recovered == 0) return BACKEND_RESTARTED;
  // The reason the device could not be brought back says more than the
  // underrun that sent us there.
  failure = snd_strerror(recovered);
  return BACKEND_FAILED;
}

int backendPollFds(pollfd* fds, int max) {
  if (poll_count < 0) poll_count = devicePollFds();
  if (poll_count > max) return 0;
  std::copy(poll_fds, poll_fds + poll_count, fds);
  return poll_count;
}

bool backendHasRoom(pollfd* fds, int count) {
  unsigned short events = 0;
  // A device that cannot tell is tried: the play says what it takes.
  if (snd_pcm_poll_descriptors_revents(pcm, fds, static_cast<unsigned>(count), &events) < 0) return true;
  return (events & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

long backendQueued() {
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0) return 0;
  return delay;
}

void backendStart() {
  // A device starts by itself once its buffer is full; less than that only
  // plays when it is started.
  if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
}

long backendDrain() {
  snd_pcm_nonblock(pcm, 0);
  int err = snd_pcm_drain(pcm);
  // An underrun at the very end means that everything has been played.
  if (err == 0 || err == -EPIPE) return 1;
  if (err == -EINTR || err == -EAGAIN) return 0;
  failure = snd_strerror(err);
  return BACKEND_FAILED;
}

const char* backendFailure() { return failure; }

void backendClose() {
  if (pcm) snd_pcm_close(pcm);
  pcm = nullptr;
  poll_count = -1;
}

}  // namespace pelorin
