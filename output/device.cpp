#include "output/device.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/stop_signals.h"
#include "output/device_backend.h"

namespace pelorin {

DeviceKeys device_keys;

namespace {
// About a quarter of a second queued: short enough that a stop is heard at
// once, long enough to ride out a busy moment of the machine.
constexpr int BUFFER_US = 250000;
// A stop or a pause waits this much beyond what the queued sound needs.
constexpr int QUEUE_MARGIN_MS = 100;
// Kept before a stop's deadline for closing the device, which writes out
// what a file device holds back.
constexpr int CLOSE_MS = 30;
// The longest wait at a time where nothing else would end it: without the
// device's descriptors or the pipe that the signals wake.
constexpr int WAIT_STEP_MS = 10;
// The longest wait on the device's descriptors: should the device never say
// it has room, it is tried again by then.
constexpr int WAIT_LIMIT_MS = 500;
// A rate converter holds back a few frames until more come (a sound server's
// holds 8 at 10 Hz): at the end, silence pushes them out, at rates so low
// that the fade-out is shorter than that.
constexpr long CONVERTER_FRAMES = 16;
// Frames faded at a time; unfaded frames go to the device as many at once as
// it takes, so that it wakes the process once for each piece it asks for.
constexpr long FADE_CHUNK_FRAMES = 512;
// A lost device is tried again this often.
constexpr int REOPEN_EVERY_MS = 1000;
// A SIGCONT after this long without a step of the main path followed a stop
// (SIGSTOP): one while the path runs changes nothing.
constexpr long long STOPPED_GAP_MS = 100;

// Where playing stands; ENDING from the last frame handed over on, LOST from
// a failure during the run until the device opens again.
enum DeviceState : int { CLOSED, PLAYING, ENDING, LOST };

// The handlers write these; everything else happens on the main path.
std::atomic<int> state{CLOSED};
std::atomic<int> stop_signal{0};  // the stop signal being served
std::atomic<bool> pause_asked{false};
std::atomic<bool> paused_at_once{false};
std::atomic<bool> continued{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers write the device's state");

// The keys' requests, and what the loop asked for; main path only.
bool key_paused = false;   // devicePause until deviceResume
bool quit_asked = false;   // deviceQuit
bool cut_asked = false;    // deviceCutSound
bool lead_in_due = false;  // silence and a fade-in before the next frames
bool keeps_time = false;   // deviceKeepsTime
long long last_step_ms = 0;

const char* device_name = nullptr;
int device_rate = 44100;
int device_bits = 16;
int frame_bytes = 4;
bool eight_bit = false;
long fade_frames = 1;
long lead_in_frames = 1;
// The gains of the fades: frames since playing began or began again (the
// fade-in), and frames of a fade-out still to play (-1: none under way).
long since_start = 0;
long out_left = -1;
std::uint8_t* fade_buf = nullptr;  // FADE_CHUNK_FRAMES frames, allocated at open
// The last frames handed over, up to fade_frames of them, since playing
// began or began again: a run that ends by a failure fades out through them
// played backwards, which go on from the last frame heard without a step.
std::uint8_t* tail_buf = nullptr;  // fade_frames frames, allocated at open
long tail_frames = 0;

// An opening of the device runs on a thread of its own, so that a sound
// server that does not answer holds neither a stop nor the time limit. The
// thread writes result, then done; the main path reads them once done is set.
struct Opening {
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
  OpenFailure result;
};
Opening opening;
long long last_try_ms = -REOPEN_EVERY_MS;

// A signal handler writes a byte here: a wait of the device ends at once,
// whichever thread of the process the signal reached.
int wake_pipe[2] = {-1, -1};
bool keys_hung_up = false;  // the keys' descriptor reports a hang-up: no longer watched
// Wakes in a row in which the device's descriptors were ready without room:
// past a few, a device that keeps saying so is waited for by time instead.
int idle_wakes = 0;
constexpr int IDLE_WAKES_TRUSTED = 4;

long long monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleepMs(int ms) {
  timespec step{0, ms * 1000000L};
  nanosleep(&step, nullptr);
}

// Starts an opening; the thread takes none of the process's signals.
void startOpening() {
  opening.done = false;
  opening.running = true;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    std::thread([] {
      opening.result = backendOpen(device_name, device_rate, device_bits, BUFFER_US);
      opening.done.store(true, std::memory_order_release);
    }).detach();
  } catch (const std::exception&) {
    // No thread: open on this one.
    opening.result = backendOpen(device_name, device_rate, device_bits, BUFFER_US);
    opening.done = true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Whether the opening under way has ended; then it no longer runs.
bool openingEnded() {
  if (!opening.done.load(std::memory_order_acquire)) return false;
  opening.running = false;
  return true;
}

void makeWakePipe() {
  if (wake_pipe[0] >= 0) return;
  if (pipe(wake_pipe) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;  // the waits go by short steps instead
    return;
  }
  for (int fd : wake_pipe) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void closeWakePipe() {
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// From the signal handlers: the wait under way, or the next, ends at once.
void wake() {
  if (wake_pipe[1] < 0) return;
  int saved = errno;
  char byte = 0;
  ssize_t written = write(wake_pipe[1], &byte, 1);  // a full pipe wakes already
  static_cast<void>(written);
  errno = saved;
}

void emptyWakePipe() {
  char bytes[64];
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool watchingKeys() { return device_keys.read && !keys_hung_up && device_keys.watched && device_keys.watched(); }

// What a wait of the device polls: the device's descriptors first, then the
// pipe that the signals wake and the keys, where they are watched.
struct WaitSet {
  pollfd fds[8];
  int device = 0;  // the device's descriptors, at the start
  int count = 0;
  int wake_at = -1;
  int keys_at = -1;
};

WaitSet waitSet(bool for_room) {
  WaitSet set;
  if (for_room && idle_wakes < IDLE_WAKES_TRUSTED) set.device = set.count = backendPollFds(set.fds, 6);
  if (wake_pipe[0] >= 0) {
    set.wake_at = set.count;
    set.fds[set.count++] = {wake_pipe[0], POLLIN, 0};
  }
  if (watchingKeys()) {
    set.keys_at = set.count;
    set.fds[set.count++] = {device_keys.fd, POLLIN, 0};
  }
  return set;
}

// How long a wait for ms milliseconds (-1: without a limit) may last: short
// steps where nothing would end it in time.
int waitLimit(int ms, const WaitSet& set, bool for_room) {
  int limit = WAIT_LIMIT_MS;
  if (set.wake_at < 0 || (for_room && set.device == 0)) limit = WAIT_STEP_MS;
  if (!for_room && set.wake_at >= 0) return ms;
  return ms < 0 ? limit : std::min(ms, limit);
}

bool ready(const WaitSet& set, int at) { return at >= 0 && set.fds[at].revents != 0; }

// Waits up to ms milliseconds (-1: without a limit) for room in the device's
// buffer when for_room, for a signal's request, or for keys, which are read.
// Whether the device has room.
bool waitOnDevice(int ms, bool for_room) {
  WaitSet set = waitSet(for_room);
  if (poll(set.fds, static_cast<nfds_t>(set.count), waitLimit(ms, set, for_room)) <= 0) {
    idle_wakes = 0;
    return false;
  }
  bool woken = ready(set, set.wake_at);
  if (woken) emptyWakePipe();
  bool typed = ready(set, set.keys_at);
  if (typed && (set.fds[set.keys_at].revents & (POLLHUP | POLLERR | POLLNVAL))) keys_hung_up = true;
  // After a signal too: back in the foreground, the keys are taken up again.
  if ((woken || typed) && device_keys.read) device_keys.read();
  if (set.device == 0) return false;
  bool room = backendHasRoom(set.fds, set.device);
  idle_wakes = room || woken || typed ? 0 : idle_wakes + 1;
  return room;
}

// The sound starts again from silence: LEAD_IN_MS of it, then the fade-in.
void startAfresh() {
  since_start = 0;
  out_left = -1;
  tail_frames = 0;
  lead_in_due = true;
}

// The device failed during the run: said once, closed, and tried again
// from the loop.
void loseDevice(const char* reason) {
  if (!opt_Q) {
    if (before_message) before_message();
    std::fprintf(stderr, "Sound device \"%s\" stopped working: %s; trying again\n", shownText(device_name).c_str(),
                 reason);
    std::fflush(stderr);
  }
  armPauseDeadline(-1);
  backendClose();
  pause_asked = false;
  cut_asked = false;
  state = LOST;
  last_try_ms = monotonicMs();
}

// The gain of frame k of the next frames, in fade_frames-ths: each fade is a
// straight line to 0, and where they meet the lowest holds. left is the
// frames of the run from frame 0 on, or -1 without an end.
long gainOf(long k, long long left) {
  long gain = std::min(fade_frames, since_start + k);
  if (left >= 0) gain = static_cast<long>(std::min<long long>(gain, left - 1 - k));
  if (out_left >= 0) gain = std::min(gain, out_left - 1 - k);
  return std::max(gain, 0L);
}

// Whether frames frames from here on all play at full level.
bool unfaded(long frames, long long left) {
  return since_start >= fade_frames && out_left < 0 && (left < 0 || left - frames >= fade_frames);
}

// One frame at gain of `of`; truncated toward zero, and for 8-bit samples
// around the silence at 128.
void scaleFrame(const std::uint8_t* from, std::uint8_t* to, long long gain, long long of) {
  for (int c = 0; c < 2; ++c) {
    if (eight_bit) {
      long long centred = from[c] - 128;
      to[c] = static_cast<std::uint8_t>(128 + centred * gain / of);
    } else {
      std::int16_t s;
      std::memcpy(&s, from + c * 2, 2);
      auto out = static_cast<std::int16_t>(s * gain / of);
      std::memcpy(to + c * 2, &out, 2);
    }
  }
}

// The gain of frame k applied to its samples.
void fadeFrames(const std::uint8_t* data, long frames, long long left) {
  for (long k = 0; k < frames; ++k)
    scaleFrame(data + k * frame_bytes, fade_buf + k * frame_bytes, gainOf(k, left), fade_frames);
}

// Keeps the last of frames frames that the device took.
void keepTail(const std::uint8_t* played, long frames) {
  long keep = std::min(frames, fade_frames);
  long kept = std::min(tail_frames, fade_frames - keep);
  std::memmove(tail_buf, tail_buf + (tail_frames - kept) * frame_bytes, static_cast<std::size_t>(kept * frame_bytes));
  std::memcpy(tail_buf + kept * frame_bytes, played + (frames - keep) * frame_bytes,
              static_cast<std::size_t>(keep * frame_bytes));
  tail_frames = kept + keep;
}

// What the queued sound needs to play, and QUEUE_MARGIN_MS more.
int queueMs() {
  long long queued = backendQueued();
  return static_cast<int>(std::min(60000LL, queued * 1000 / device_rate)) + QUEUE_MARGIN_MS;
}

// Waits until the queued sound has played, within the stop's deadline,
// brought forward to what the queue needs; CLOSE_MS of it is kept for the close.
void waitForQueueToStop() {
  int need = queueMs() + CLOSE_MS;
  if (need < stopDeadlineLeft()) armStopDeadline(need, stop_signal);
  while (backendQueued() > 0 && stopDeadlineLeft() > CLOSE_MS) sleepMs(WAIT_STEP_MS);
}

// The fade is out: let the queued sound play to its end, then stop by the
// signal that asked for it. Past the deadline the process ends from the
// deadline's signal, wherever the sound system holds it.
[[noreturn]] void finishStop() {
  int sig = stop_signal;
  if (state == PLAYING || state == ENDING) {
    backendStart();
    waitForQueueToStop();
  }
  backendClose();
  raise(sig);
  finish(128 + sig);  // only when the handler did not end the process
}

// Lets the queue play, up to what it needs, while no stop comes.
void letQueuePlay() {
  backendStart();
  long long until = monotonicMs() + queueMs();
  // First the time the queue needs, in one wait; then in steps, until it has played.
  long long step_from = until - QUEUE_MARGIN_MS;
  for (long long now = monotonicMs(); now < until && backendQueued() > 0 && stop_signal == 0 && !paused_at_once;
       now = monotonicMs())
    waitOnDevice(static_cast<int>(now < step_from ? step_from - now : std::min<long long>(until - now, WAIT_STEP_MS)),
                 false);
  if (stop_signal != 0) finishStop();
}

// The fade is out for Ctrl-Z: the queue plays, the process pauses, and
// playing starts again from silence once it goes on. The pause's deadline
// pauses the process from the handler when this takes too long.
void pauseAfterFade() {
  letQueuePlay();
  armPauseDeadline(-1);
  if (!paused_at_once.exchange(false)) pauseProcess();
  pause_asked = false;
  continued = false;
  startAfresh();
}

// The fade-out has ended: what it was for.
[[noreturn]] void quitAfterFade() {
  drainDevice();
  // A stop taken after the drain's last look ends the run by its signal.
  if (stopUnderWay() != 0) endByTakenStop();
  finish(0);
}

// The fade is out for the pause key: the queue plays, then the device waits
// for the keys. Ctrl-Z meanwhile pauses the process at once: nothing sounds.
void waitWhileKeyPaused() {
  letQueuePlay();
  while (key_paused && !quit_asked) {
    if (stop_signal != 0) finishStop();
    if (pause_asked) {
      armPauseDeadline(-1);
      if (!paused_at_once.exchange(false)) pauseProcess();
      pause_asked = false;
    }
    if (key_paused) waitOnDevice(-1, false);
  }
  if (quit_asked) quitAfterFade();  // silent already
  continued = false;
  startAfresh();
}

// Hands frames frames to the device, waiting for room, until it has taken
// them, a stop has come or the device is lost.
void handOver(const std::uint8_t* data, long frames) {
  while (frames > 0 && stop_signal == 0 && state != LOST) {
    long done = backendPlay(data, frames);
    if (done == BACKEND_FAILED) loseDevice(backendFailure());
    if (done == 0) waitOnDevice(-1, true);
    if (done > 0) {
      frames -= done;
      data += done * frame_bytes;
    }
  }
}

// Hands frames frames of silence to the device.
void playSilence(long frames) {
  if (frames <= 0) return;
  std::memset(fade_buf, eight_bit ? 128 : 0,
              static_cast<std::size_t>(std::min(frames, FADE_CHUNK_FRAMES)) * frame_bytes);
  for (long n = 0; frames > 0 && stop_signal == 0 && state != LOST; frames -= n) {
    n = std::min(frames, FADE_CHUNK_FRAMES);
    handOver(fade_buf, n);
  }
}

// The kept frames played backwards, fading out: from the last frame heard
// to silence in as many frames.
void playTailBackwards() {
  long total = tail_frames;
  for (long done = 0, n = 0; done < total && stop_signal == 0 && state != LOST; done += n) {
    n = std::min(total - done, FADE_CHUNK_FRAMES);
    for (long k = 0; k < n; ++k) {
      long from = total - 1 - (done + k);
      scaleFrame(tail_buf + from * frame_bytes, fade_buf + k * frame_bytes, from, total);
    }
    handOver(fade_buf, n);
  }
}

// What the signals and the keys asked for, between two hand-overs to the
// device. True when the rest of the bytes is to be dropped: the sound was
// cut, or the process was paused or stopped in a run that keeps the time.
bool serveRequests() {
  long long step = monotonicMs();
  long long gap = step - last_step_ms;
  last_step_ms = step;
  if (paused_at_once.exchange(false)) {
    pause_asked = false;
    continued = false;
    startAfresh();
    return keeps_time;
  }
  // After a stop from outside (SIGSTOP) the device ran dry: begin again from silence.
  if (continued.exchange(false) && gap > STOPPED_GAP_MS && backendQueued() < fade_frames) {
    startAfresh();
    return keeps_time;
  }
  // Nothing has sounded since the start from silence: nothing to fade.
  if (out_left < 0 && (stop_signal != 0 || pause_asked || key_paused || quit_asked || cut_asked))
    out_left = since_start > 0 ? fade_frames : 0;
  if (out_left != 0) return false;
  if (stop_signal != 0) finishStop();
  if (quit_asked) quitAfterFade();
  if (pause_asked) {
    pauseAfterFade();
    return keeps_time;
  }
  if (key_paused) {
    waitWhileKeyPaused();
    return keeps_time;
  }
  cut_asked = false;
  startAfresh();
  return true;
}

[[noreturn]] void refuseOpening(const OpenFailure& failed) {
  const char* hint = tty_stderr ? "\nUse -o FILE to write to a file, or -O to write to standard output." : "";
  if (failed.rate_refused)
    error("Can't open sound device \"%s\" at %d Hz: %s%s", shownText(device_name).c_str(), device_rate, failed.reason,
          hint);
  error("Can't open sound device \"%s\": %s%s", shownText(device_name).c_str(), failed.reason, hint);
}

// The device is open, at the start or again: the sound starts from silence.
void opened() {
  startAfresh();
  last_step_ms = monotonicMs();
  state = PLAYING;
}
}  // namespace

bool deviceBuilt() { return backendBuilt(); }

const char* deviceName() {
  const char* named = std::getenv("AUDIODEV");
  return named && *named ? named : "default";
}

void openDevice(int rate, int bits) {
  device_name = deviceName();
  device_rate = rate;
  device_bits = bits;
  eight_bit = bits == 8;
  frame_bytes = eight_bit ? 2 : 4;
  armPauseDeadline(-1);  // made here, not first in a handler
  makeWakePipe();
  startOpening();
  for (int waited = 0; !openingEnded(); waited += WAIT_STEP_MS) {
    if (waited >= OPEN_LIMIT_MS) refuseOpening({"the sound server does not answer", false});
    sleepMs(WAIT_STEP_MS);
  }
  if (opening.result.reason) refuseOpening(opening.result);
  fade_frames = std::max(1L, static_cast<long>(static_cast<long long>(rate) * FADE_MS / 1000));
  lead_in_frames = std::max(1L, static_cast<long>(static_cast<long long>(rate) * LEAD_IN_MS / 1000));
  fade_buf = static_cast<std::uint8_t*>(CAlloc(static_cast<std::size_t>(FADE_CHUNK_FRAMES) * frame_bytes));
  tail_buf = static_cast<std::uint8_t*>(CAlloc(static_cast<std::size_t>(fade_frames) * frame_bytes));
  opened();
}

bool playingOnDevice() { return state != CLOSED; }

void playOnDevice(const void* data, int len, long long bytes_left) {
  if (state == LOST) return;
  const auto* at = static_cast<const std::uint8_t*>(data);
  long frames = len / frame_bytes;
  long long left = bytes_left > 0 ? bytes_left / frame_bytes : -1;
  while (frames > 0) {
    if (serveRequests() || state == LOST) return;
    if (lead_in_due) {
      lead_in_due = false;
      playSilence(lead_in_frames);
      continue;
    }
    long n = frames;
    if (!unfaded(n, left)) n = std::min(n, FADE_CHUNK_FRAMES);
    if (out_left > 0) n = std::min(n, out_left);
    const std::uint8_t* chunk = at;
    if (!unfaded(n, left)) {
      fadeFrames(at, n, left);
      chunk = fade_buf;
    }
    long done = backendPlay(chunk, n);
    if (done == BACKEND_FAILED) {
      loseDevice(backendFailure());
      return;
    }
    if (done == BACKEND_RESTARTED) {
      // It ran dry: what follows starts from silence, where the loop moves
      // on to when it keeps the time.
      startAfresh();
      if (keeps_time) return;
      continue;
    }
    if (done == 0) {
      waitOnDevice(-1, true);
      continue;
    }
    keepTail(chunk, done);
    since_start += done;
    if (out_left > 0) out_left -= done;
    if (left > 0) left -= done;
    at += done * frame_bytes;
    frames -= done;
  }
}

long deviceAheadFrames() {
  if (state != PLAYING) return 0;
  return backendQueued() + (lead_in_due ? lead_in_frames : 0);
}

bool deviceSounding() { return state == PLAYING && !lead_in_due && out_left != 0 && backendQueued() > 0; }

bool deviceStartsAfresh() { return lead_in_due; }

void deviceCutSound() { cut_asked = true; }

void deviceKeepsTime() { keeps_time = true; }

void deviceStartAfresh() {
  if (state == PLAYING) startAfresh();
}

bool deviceLost() { return state == LOST; }

bool deviceReopened() {
  if (state != LOST) return state == PLAYING;
  if (opening.running) {
    if (!openingEnded()) return false;
    if (!opening.result.reason) {
      opened();
      return true;
    }
  }
  long long step = monotonicMs();
  if (step - last_try_ms < REOPEN_EVERY_MS) return false;
  last_try_ms = step;
  startOpening();
  return false;
}

void devicePause() { key_paused = true; }

void deviceResume() { key_paused = false; }

bool devicePaused() { return key_paused; }

void deviceQuit() {
  quit_asked = true;
  if (state == LOST) finish(0);  // nothing sounds
}

void drainDevice() {
  if (state == LOST) {
    state = CLOSED;
    return;
  }
  state = ENDING;
  playSilence(CONVERTER_FRAMES - fade_frames);
  for (;;) {
    if (stop_signal != 0) finishStop();
    if (state == LOST) break;
    long drained = backendDrain();
    if (stop_signal != 0) finishStop();
    if (drained == BACKEND_FAILED)
      error("Sound device \"%s\" stopped working: %s", shownText(device_name).c_str(), backendFailure());
    if (drained == 1) break;
  }
  state = CLOSED;
  backendClose();
}

void fadeOutDevice() {
  if (state != PLAYING) return;
  if (!lead_in_due && out_left != 0) playTailBackwards();
  drainDevice();
}

bool deviceTakesStop(int sig) {
  if (state == CLOSED || state == LOST) return false;
  int none = 0;
  if (!stop_signal.compare_exchange_strong(none, sig)) return false;
  armStopDeadline(STOP_LIMIT_MS, sig);
  wake();
  return true;
}

bool deviceTakesPause() {
  if (state != PLAYING || stop_signal != 0 || pause_asked) return false;
  pause_asked = true;
  // Whatever the device does, the process pauses by then: the deadline's
  // SIGTSTP finds the pause asked already, and the handler pauses at once.
  armPauseDeadline(STOP_LIMIT_MS);
  wake();
  return true;
}

void devicePausedAtOnce() {
  if (pause_asked) paused_at_once = true;
  wake();
}

void deviceContinues() {
  if (state != CLOSED) continued = true;
  wake();
}

void resetDevice() {
  armStopDeadline(-1, 0);
  armPauseDeadline(-1);
  if (!opening.running) backendClose();
  state = CLOSED;
  stop_signal = 0;
  pause_asked = false;
  paused_at_once = false;
  continued = false;
  key_paused = quit_asked = cut_asked = lead_in_due = keeps_time = false;
  std::free(fade_buf);
  fade_buf = nullptr;
  std::free(tail_buf);
  tail_buf = nullptr;
  tail_frames = 0;
  since_start = 0;
  out_left = -1;
  device_keys = DeviceKeys{};
  keys_hung_up = false;
  idle_wakes = 0;
  closeWakePipe();
}

}  // namespace pelorin
