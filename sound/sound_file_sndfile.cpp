// Sound files through libsndfile, brought to the output's rate by the
// resampler (sound/resample.h).
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/standard_fds.h"
#include "core/stop_signals.h"
#include "sound/resample.h"
#include "sound/sample_rounding.h"
#include "sound/sound_file.h"

namespace pelorin {

namespace {

// File frames decoded at a time.
constexpr long CHUNK_FRAMES = 4096;

// Longer files are refused: their length at another rate would not fit the
// arithmetic (2^40 frames are eight months at 48 kHz).
constexpr std::int64_t FRAMES_MAX = std::int64_t{1} << 40;

// Some decoders behind libsndfile print their own lines on standard error
// for a damaged file ("Note: Trying to resync...", "error: dequantization
// failed!"): in a run whose standard error shares the audio's file they would
// land among the samples. Every call into the library therefore runs with
// descriptor 2 on a scratch file of its own, holding the stream's lock, so
// that no message of the program's own (which all go through that stream, on
// another thread too) is written while the descriptor is away; what the
// library wrote only marks the file as damaged. A signal's handler, which
// takes no lock, writes to the user's standard error on a descriptor of its
// own (core/standard_fds.h), which stays where it is.
struct Hush {
  int saved = -1;    // the user's standard error, where descriptor 2 goes back to
  int scratch = -1;  // where the library's lines go
};
Hush hush;

bool startHush() {
  if (hush.scratch >= 0) return true;
  std::FILE* scratch = std::tmpfile();
  if (!scratch) return false;
  hush.scratch = fcntl(fileno(scratch), F_DUPFD_CLOEXEC, 3);
  std::fclose(scratch);
  hush.saved = keepUserStderr();
  return hush.scratch >= 0 && hush.saved >= 0;
}

// Runs the library call with descriptor 2 on the scratch file; true in
// spoke when the library wrote there.
template <typename Call>
auto quietly(bool& spoke, Call call) {
  bool on = startHush();
  flockfile(stderr);
  if (on) dup2(hush.scratch, 2);
  auto result = call();
  if (on) {
    dup2(hush.saved, 2);
    struct stat st {};
    if (fstat(hush.scratch, &st) == 0 && st.st_size > 0) {
      spoke = true;
      if (ftruncate(hush.scratch, 0) == 0) lseek(hush.scratch, 0, SEEK_SET);
    }
  }
  funlockfile(stderr);
  return result;
}

std::int64_t framesAtRate(std::int64_t frames, int from, int to) {
  if (from == to) return frames;
  std::int64_t at = (frames * to * 2 + from) / (2 * static_cast<std::int64_t>(from));
  return std::max<std::int64_t>(at, 1);
}

// Chunks of a resampled file decoded ahead at most.
constexpr std::uint64_t CHUNKS_AHEAD = 8;

// A chunk as the decoder thread left it: its frames, or why there are none.
struct Chunk {
  std::vector<float> samples;  // CHUNK_FRAMES frames, every channel
  long got = 0;                // frames decoded; 0 at the end of the file's length, -1 when it failed before
  bool spoke = false;          // the decoder wrote a line of its own
};

// The decoding of a resampled file on a thread of its own, ahead of the
// resampler: the chunks pass through made and taken, under lock, as a bed's
// blocks do (bed_ahead.cpp). Only the decoder thread calls the library while
// it runs; a seek stops it first.
struct DecodeAhead {
  std::vector<Chunk> ring{CHUNKS_AHEAD};
  std::uint64_t made = 0, taken = 0;
  bool stop = false;
  std::mutex lock;
  std::condition_variable room, ready;
  std::thread thread;
};

}  // namespace

struct SoundFile {
  SNDFILE* sf = nullptr;
  int fd = -1;        // the file, opened without waiting; libsndfile reads it
  int channels = 0;   // the file's own
  int kept = 0;       // the channels played: 1 or 2
  int file_rate = 0;  // the file's own rate
  int rate = 0;       // the output's
  std::int64_t file_frames = 0;
  std::int64_t frames = 0;     // at the output's rate
  std::int64_t decoded = 0;    // file frames read since the start or the last seek
  std::int64_t produced = 0;   // frames handed out, at the output's rate
  Resampler* soxr = nullptr;   // null when the rates are the same
  bool input_ended = false;    // the resampler has been told that no more input comes
  std::vector<float> raw;      // a chunk as decoded for the resampler, every channel
  std::vector<short> raw16;    // a chunk as decoded at the output's rate, every channel, when not stereo
  std::vector<float> in;       // the kept channels of a chunk, for the resampler
  std::size_t in_at = 0;       // frames of in already taken by the resampler
  std::size_t in_frames = 0;   // frames in in
  std::vector<float> out;      // the resampler's output
  bool damaged = false;        // the decoder wrote a line of its own about the file
  std::int64_t ended_at = -1;  // where the file ended before its length, at the output's rate
  bool ahead_wanted = false;   // a resampled file decodes on a thread of its own
  std::unique_ptr<DecodeAhead> ahead;
};

namespace {

// Whether the last failure was the file ending before its length rather
// than an error of libsndfile's.
bool endedEarly(SoundFile* file) { return sf_error(file->sf) == SF_ERR_NO_ERROR; }

// Why the file failed: libsndfile's text when it has one.
std::string failureOf(SoundFile* file) {
  if (!endedEarly(file)) return sf_strerror(file->sf);
  return "it ends before its last frame";
}

// Decodes the next chunk, from decoded on, into chunk.
void decodeInto(SoundFile* file, std::int64_t decoded, Chunk& chunk) {
  long want = static_cast<long>(std::min<std::int64_t>(CHUNK_FRAMES, file->file_frames - decoded));
  chunk.spoke = false;
  if (want <= 0) {
    chunk.got = 0;
    return;
  }
  sf_count_t got = quietly(chunk.spoke, [&] { return sf_readf_float(file->sf, chunk.samples.data(), want); });
  chunk.got = got <= 0 ? -1 : static_cast<long>(got);
}

void decodeAhead(SoundFile* file) {
  DecodeAhead& a = *file->ahead;
  std::int64_t decoded = file->decoded;
  for (;;) {
    std::uint64_t n;
    {
      std::unique_lock hold(a.lock);
      a.room.wait(hold, [&] { return a.stop || a.made - a.taken < CHUNKS_AHEAD; });
      if (a.stop) return;
      n = a.made;
    }
    Chunk& chunk = a.ring[n % CHUNKS_AHEAD];
    decodeInto(file, decoded, chunk);
    {
      std::lock_guard hold(a.lock);
      ++a.made;
    }
    a.ready.notify_one();
    if (chunk.got <= 0) return;
    decoded += chunk.got;
  }
}

void stopDecoding(SoundFile* file) {
  if (!file->ahead) return;
  {
    std::lock_guard hold(file->ahead->lock);
    file->ahead->stop = true;
  }
  file->ahead->room.notify_one();
  file->ahead->thread.join();
  file->ahead.reset();
}

// Starts the decoder thread from where the file stands, with the stop
// signals blocked; without a thread the file decodes where it is read.
void startDecoding(SoundFile* file) {
  if (!file->ahead_wanted || !file->soxr || file->ahead) return;
  sigset_t stops, before;
  sigemptyset(&stops);
  addStopSignals(stops);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  try {
    file->ahead = std::make_unique<DecodeAhead>();
    for (Chunk& c : file->ahead->ring) c.samples.resize(file->raw.size());
    file->ahead->thread = std::thread(decodeAhead, file);
  } catch (const std::exception&) {
    file->ahead.reset();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Takes the next chunk from the decoder thread into raw.
long takeChunk(SoundFile* file) {
  DecodeAhead& a = *file->ahead;
  std::uint64_t n;
  {
    std::unique_lock hold(a.lock);
    a.ready.wait(hold, [&] { return a.made > a.taken; });
    n = a.taken;
  }
  Chunk& chunk = a.ring[n % CHUNKS_AHEAD];
  long got = chunk.got;
  file->damaged = file->damaged || chunk.spoke;
  if (got > 0) file->raw.swap(chunk.samples);
  {
    std::lock_guard hold(a.lock);
    ++a.taken;
  }
  a.room.notify_one();
  // The decoder has stopped at the end or the failure: the file is read here
  // again, and says why itself.
  if (got <= 0) stopDecoding(file);
  return got;
}

// Decodes up to CHUNK_FRAMES file frames into raw; the count, 0 at the end
// of the file's own length, -1 when the file fails before it.
long decodeChunk(SoundFile* file, long want) {
  long got;
  if (file->ahead) {
    got = takeChunk(file);
  } else {
    want = static_cast<long>(std::min<std::int64_t>({want, CHUNK_FRAMES, file->file_frames - file->decoded}));
    if (want <= 0) return 0;
    sf_count_t read = quietly(file->damaged, [&] { return sf_readf_float(file->sf, file->raw.data(), want); });
    got = read <= 0 ? -1 : static_cast<long>(read);
  }
  if (got > 0) file->decoded += got;
  return got;
}

// The kept channels of frames decoded frames as 16-bit stereo.
void keptToStereo(const SoundFile* file, const float* from, int stride, long frames, std::int16_t* out) {
  for (long f = 0; f < frames; ++f) {
    std::int16_t left = floatToSample(from[f * stride]);
    std::int16_t right = file->kept == 2 ? floatToSample(from[f * stride + 1]) : left;
    out[2 * f] = left;
    out[2 * f + 1] = right;
  }
}

// Decodes up to want frames at the file's own rate as 16-bit values,
// libsndfile's own conversion: a stereo file straight into out, any other
// through raw16. The count, 0 at the end, -1 when the file fails before it.
long decodeShorts(SoundFile* file, std::int16_t* out, long want) {
  want = static_cast<long>(std::min<std::int64_t>(want, file->file_frames - file->decoded));
  if (want <= 0) return 0;
  bool stereo = file->channels == 2;
  if (!stereo) want = std::min(want, CHUNK_FRAMES);
  sf_count_t got =
      quietly(file->damaged, [&] { return sf_readf_short(file->sf, stereo ? out : file->raw16.data(), want); });
  if (got <= 0) return -1;
  for (sf_count_t f = 0; !stereo && f < got; ++f) {
    out[2 * f] = file->raw16[f * file->channels];
    out[2 * f + 1] = file->raw16[f * file->channels + (file->channels > 1 ? 1 : 0)];
  }
  file->decoded += got;
  return static_cast<long>(got);
}

bool readDirect(SoundFile* file, std::int16_t* out, long frames, std::string& reason) {
  long done = 0;
  while (done < frames) {
    long got = decodeShorts(file, out + 2 * done, frames - done);
    if (got < 0) {
      reason = failureOf(file);
      if (endedEarly(file)) file->ended_at = file->decoded;
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  std::fill(out + 2 * done, out + 2 * frames, std::int16_t{0});
  return true;
}

// Refills in with the next chunk's kept channels; at the end of the file,
// tells the resampler so. False when the file fails.
bool feedResampler(SoundFile* file, std::string& reason) {
  long got = decodeChunk(file, CHUNK_FRAMES);
  if (got < 0) {
    reason = failureOf(file);
    return false;
  }
  if (got == 0) {
    file->input_ended = true;
    return true;
  }
  for (long f = 0; f < got; ++f)
    for (int c = 0; c < file->kept; ++c) file->in[f * file->kept + c] = file->raw[f * file->channels + c];
  file->in_at = 0;
  file->in_frames = static_cast<std::size_t>(got);
  return true;
}

bool readResampled(SoundFile* file, std::int16_t* out, long frames, std::string& reason) {
  long done = 0;
  while (done < frames && file->produced < file->frames) {
    if (file->in_at == file->in_frames && !file->input_ended && !feedResampler(file, reason)) {
      if (endedEarly(file)) file->ended_at = file->produced + done;
      return false;
    }
    std::size_t room =
        static_cast<std::size_t>(std::min<std::int64_t>({frames - done, file->frames - file->produced, CHUNK_FRAMES}));
    std::size_t taken = 0, made = 0;
    const float* in = file->input_ended ? nullptr : file->in.data() + file->in_at * file->kept;
    const char* failed = resample(file->soxr, in, file->input_ended ? 0 : file->in_frames - file->in_at, &taken,
                                  file->out.data(), room, &made);
    if (failed) {
      reason = failed;
      return false;
    }
    file->in_at += taken;
    keptToStereo(file, file->out.data(), file->kept, static_cast<long>(made), out + 2 * done);
    done += static_cast<long>(made);
    file->produced += static_cast<std::int64_t>(made);
    // Drained: the resampler gave a frame or two fewer than the rounded length.
    if (made == 0 && file->input_ended) break;
  }
  std::fill(out + 2 * done, out + 2 * frames, std::int16_t{0});
  file->produced += frames - done;
  return true;
}

// A fresh resampler: the same frames from the start, whatever came before.
bool startResampler(SoundFile* file, std::string& reason) {
  freeResampler(file->soxr);
  const char* failed = nullptr;
  file->soxr = makeResampler(file->file_rate, file->rate, file->kept, ResampledSamples::FLOAT32, &failed);
  if (!file->soxr) {
    reason = failed;
    return false;
  }
  file->input_ended = false;
  file->in_at = file->in_frames = 0;
  return true;
}

}  // namespace

bool soundFilesBuilt() { return true; }

namespace {

// Why a file that is not a regular file is refused: a bed is read ahead (its
// last quarter before it loops, and again from its start), which a FIFO, a
// device or a socket cannot be, and opening one would wait for a writer.
const char* notAFile(const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, which cannot be read ahead";
  if (S_ISCHR(st.st_mode)) return "it is a device, which cannot be read ahead";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, which cannot be read ahead";
  return "it is not a regular file, and cannot be read ahead";
}

// Opens path without waiting on it; -1 with the reason when it cannot be
// read, or is not a file that can be read ahead.
int openAhead(const char* path, std::string& reason) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("System error : ") + std::strerror(errno) + ".";  // as libsndfile words it
    return -1;
  }
  struct stat st {};
  const char* refused = nullptr;
  if (fstat(fd, &st) != 0)
    refused = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    refused = std::strerror(EISDIR);
  else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
    refused = notAFile(st);
  if (!refused && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refused = std::strerror(errno);
  if (refused) {
    close(fd);
    reason = refused;
    return -1;
  }
  return fd;
}

// A length at or past this is no length: a FLAC written through a pipe states
// none (libFLAC's 36 bits all set, or libsndfile's largest count), and a
// truncated Ogg stream gives libsndfile's largest count.
constexpr sf_count_t UNSTATED_FRAMES = (sf_count_t{1} << 36) - 1;

// The frames of a file without a stated length, decoded to its end; the
// file is then opened again at its start. 0 when it holds none.
sf_count_t countFrames(SNDFILE*& sf, int fd, SF_INFO& info, bool& spoke) {
  std::vector<float> chunk(static_cast<std::size_t>(CHUNK_FRAMES) * info.channels);
  sf_count_t frames = 0;
  for (;;) {
    sf_count_t got = quietly(spoke, [&] { return sf_readf_float(sf, chunk.data(), CHUNK_FRAMES); });
    if (got <= 0 || frames > FRAMES_MAX) break;
    frames += got;
  }
  sf_close(sf);
  sf = nullptr;
  if (lseek(fd, 0, SEEK_SET) != 0) return 0;
  SF_INFO again{};
  sf = quietly(spoke, [&] { return sf_open_fd(fd, SFM_READ, &again, SF_FALSE); });
  return sf ? frames : 0;
}

}  // namespace

SoundFile* openSoundFile(const char* path, int rate, std::string& reason) {
  int fd = openAhead(path, reason);
  if (fd < 0) return nullptr;
  SF_INFO info{};
  bool spoke = false;
  SNDFILE* sf = quietly(spoke, [&] { return sf_open_fd(fd, SFM_READ, &info, SF_FALSE); });
  if (!sf) {
    reason = sf_strerror(nullptr);
    close(fd);
    return nullptr;
  }
  if (info.frames >= UNSTATED_FRAMES && info.channels > 0) info.frames = countFrames(sf, fd, info, spoke);
  const char* refused = nullptr;
  if (!sf)
    refused = "it cannot be read again from its start";
  else if (info.frames <= 0 || info.channels <= 0)
    refused = "it holds no audio";
  else if (info.frames > FRAMES_MAX)
    refused = "it is too long";
  else if (info.samplerate <= 0)
    refused = "it gives no sample rate";
  if (refused) {
    if (sf) sf_close(sf);
    close(fd);
    reason = refused;
    return nullptr;
  }
  auto* file = new SoundFile;
  file->sf = sf;
  file->fd = fd;
  file->damaged = spoke;
  file->channels = info.channels;
  file->kept = std::min(info.channels, 2);
  file->file_rate = info.samplerate;
  file->rate = rate;
  file->file_frames = info.frames;
  file->frames = framesAtRate(info.frames, info.samplerate, rate);
  // A file of floating-point samples comes back at the scale of the
  // others (1.0 is full scale), clipped.
  int subformat = info.format & SF_FORMAT_SUBMASK;
  if (subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE) {
    sf_command(sf, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  file->raw16.resize(static_cast<std::size_t>(CHUNK_FRAMES) * info.channels);
  file->raw.resize(static_cast<std::size_t>(CHUNK_FRAMES) * info.channels);
  if (info.samplerate != rate) {
    file->in.resize(static_cast<std::size_t>(CHUNK_FRAMES) * file->kept);
    file->out.resize(static_cast<std::size_t>(CHUNK_FRAMES) * file->kept);
    if (!startResampler(file, reason)) {
      closeSoundFile(file);
      return nullptr;
    }
  }
  return file;
}

std::int64_t soundFileFrames(const SoundFile* file) { return file->frames; }

std::int64_t soundFileEndedAt(const SoundFile* file) { return file->ended_at; }

bool soundFileDamaged(const SoundFile* file) { return file->damaged; }

bool soundFileResampled(const SoundFile* file) { return file->soxr != nullptr; }

bool readSoundFile(SoundFile* file, std::int16_t* out, long frames, std::string& reason) {
  if (!file->soxr) {
    bool read = readDirect(file, out, frames, reason);
    file->produced = file->decoded;
    return read;
  }
  return readResampled(file, out, frames, reason);
}

bool seekSoundFile(SoundFile* file, std::int64_t frame, std::string& reason) {
  stopDecoding(file);
  frame = std::clamp<std::int64_t>(frame, 0, file->frames);
  std::int64_t from = file->soxr ? 0 : frame;
  if (quietly(file->damaged, [&] { return sf_seek(file->sf, from, SEEK_SET); }) != from) {
    reason = failureOf(file);
    return false;
  }
  file->decoded = file->produced = from;
  if (!file->soxr) return true;
  if (!startResampler(file, reason)) return false;
  startDecoding(file);
  std::int16_t dropped[2 * CHUNK_FRAMES];
  while (file->produced < frame) {
    long n = static_cast<long>(std::min<std::int64_t>(CHUNK_FRAMES, frame - file->produced));
    if (!readResampled(file, dropped, n, reason)) return false;
  }
  return true;
}

void decodeSoundFileAhead(SoundFile* file) {
  file->ahead_wanted = true;
  startDecoding(file);
}

void closeSoundFile(SoundFile* file) {
  if (!file) return;
  stopDecoding(file);
  freeResampler(file->soxr);
  if (file->sf) sf_close(file->sf);
  if (file->fd >= 0) close(file->fd);
  delete file;
}

}  // namespace pelorin
