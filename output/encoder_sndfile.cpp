// The encoder sink on libsndfile, with the resampler (sound/resample.h) to
// bring a rate that Opus does not take to 48000 Hz. Nothing outside this file
// sees libsndfile. FLAC
// is written by its own stream (output/flac_stream.h), whose frames libFLAC
// encodes, on the workers of a parallel render too.
//
// libsndfile writes through a virtual file of ours, so that every byte it
// writes is counted, a failed write is seen at once, and nothing reaches the
// -o file until the encoder has taken its first frames: what it writes until
// then (the header, the first pages) is held in memory, and an existing file
// is emptied only once the start cannot fail.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/stop_signals.h"
#include "core/version.h"
#include "output/continuation.h"
#include "output/destination.h"
#include "output/encoder.h"
#include "output/flac_stream.h"
#include "output/ogg_serial.h"
#include "sound/resample.h"

namespace pelorin {

namespace {

// The library's format of each row of the table (output/formats.h); FLAC is
// written by its own stream, raw data and WAV by no library.
constexpr int LIBRARY_FORMAT[] = {
    0,                                         // raw
    0,                                         // WAV
    0,                                         // FLAC: output/flac_stream.h
    SF_FORMAT_OGG | SF_FORMAT_VORBIS,          // Ogg Vorbis
    SF_FORMAT_OGG | SF_FORMAT_OPUS,            // Ogg Opus
    SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III  // MP3
};
static_assert(std::size(LIBRARY_FORMAT) == FORMAT_COUNT, "the library's format of every row");

// The library sets Opus's bit rate from its compression level c, for stereo,
// at 2 x (256000 - c x 251000) bit/s: 512 kbit/s at 0, 10 at 1.
constexpr double OPUS_BITS_AT_0 = 512000, OPUS_BITS_PER_LEVEL = 502000;

// Opus codes each sample 6.5 ms after it has taken it (the pre-skip its
// header states, 312 samples at 48000 Hz, at any of its rates), in packets
// of 20 ms, and the library ends the stream without the lookahead: the
// file's last 6.5 ms would fade out. The encoder is given the lookahead's
// worth more and up to the end of a packet, the audio carried on past its
// end (output/continuation.h), and the stream's last page declares its end
// where the audio ends, as decoders keep to.
constexpr int OPUS_LOOKAHEAD_48K = 312;
constexpr int OPUS_PACKET_48K = 960;

// The encoder takes the frames in pieces of this many, counted from the
// first frame of the file, whatever the lengths of the run's writes (a block
// at a time serially, runs of blocks on the workers): Vorbis's output at low
// rates depends on where its input is cut, and the file must be the same
// bytes however the run was made.
constexpr int CHUNK_FRAMES = 4096;

// Where the encoder stands; a stop signal's handler reads it. A stop is
// taken over while LIVE (core/stop_signals.h) and the file finished on the
// main path; while HELD, the file is as it was and the handler ends the run.
enum EncoderState : int { IDLE, HELD, LIVE, DONE };
std::atomic<int> state{IDLE};
static_assert(std::atomic<int>::is_always_lock_free, "the stop-signal handler reads the encoder's state");

// The file behind libsndfile's virtual I/O.
struct Destination {
  bool seekable = false;
  bool held = true;                  // bytes collect in memory until the first frames encode
  std::vector<std::uint8_t> memory;  // the held bytes, from offset 0
  sf_count_t pos = 0;                // where the next byte goes
  sf_count_t end = 0;                // the length written
  bool failed = false;               // a write that the file refused
  bool stopped = false;              // a write that a stop interrupted: the rest is dropped
  bool ogg = false;                  // an Ogg stream: its pages get the fixed serial
  OggPages pages;
  std::vector<std::uint8_t> stamped;  // whole pages ready to go
};
Destination dest;

SNDFILE* sound = nullptr;
Resampler* resampler = nullptr;
OutputFormat format = FORMAT_RAW;
int file_rate = 0;
std::vector<int> converted;        // CHUNK_FRAMES frames of 32-bit samples
std::size_t converted_frames = 0;  // how many of them wait for the rest of their piece
std::vector<int> resampled;        // what the resampler gives for them
std::size_t resampled_frames = 0;
std::vector<int> tail;      // Opus: the last frames encoded, for the mirrored end
long long opus_frames = 0;  // Opus: the frames encoded

void putBytes(const std::uint8_t* at, std::size_t len) {
  if (dest.failed || dest.stopped || len == 0) return;
  if (dest.held) {
    auto upto = static_cast<std::size_t>(dest.pos) + len;
    if (dest.memory.size() < upto) dest.memory.resize(upto);
    std::memcpy(dest.memory.data() + dest.pos, at, len);
  } else {
    sf_count_t where = dest.pos;
    for (std::size_t done = 0; done < len;) {
      ssize_t n = dest.seekable ? pwrite(out_fd, at + done, len - done, static_cast<off_t>(where))
                                : write(out_fd, at + done, len - done);
      if (n < 0 && errno == EINTR) {
        // A reader that has stopped would keep the finish waiting: a stop
        // taken puts out no more.
        if (stopTaken() == 0) continue;
        dest.stopped = true;
        return;
      }
      if (n <= 0) {
        dest.failed = true;
        return;
      }
      done += static_cast<std::size_t>(n);
      where += n;
      out_written += n;
    }
  }
  dest.pos += static_cast<sf_count_t>(len);
  dest.end = std::max(dest.end, dest.pos);
}

void putStamped() {
  putBytes(dest.stamped.data(), dest.stamped.size());
  dest.stamped.clear();
}

void flushPages() {
  flushOggBytes(dest.pages, dest.stamped);
  putStamped();
}

sf_count_t fileLength(void*) { return dest.end; }

sf_count_t seekTo(sf_count_t offset, int whence, void*) {
  flushPages();
  sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? dest.pos + offset : dest.end + offset;
  // A pipe goes only forward: its header stays as first written.
  if (target < 0 || (!dest.held && !dest.seekable && target != dest.pos)) return -1;
  dest.pos = target;
  return dest.pos;
}

sf_count_t readFrom(void* ptr, sf_count_t count, void*) {
  flushPages();
  if (dest.held) {
    sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(dest.memory.size()) - dest.pos, 0, count);
    std::memcpy(ptr, dest.memory.data() + dest.pos, static_cast<std::size_t>(n));
    dest.pos += n;
    return n;
  }
  if (!dest.seekable) return 0;
  ssize_t n = pread(out_fd, ptr, static_cast<std::size_t>(count), static_cast<off_t>(dest.pos));
  if (n <= 0) return 0;
  dest.pos += n;
  return n;
}

sf_count_t writeTo(const void* ptr, sf_count_t count, void*) {
  if (dest.ogg) {
    addOggBytes(dest.pages, ptr, static_cast<std::size_t>(count), dest.stamped);
    putStamped();
  } else {
    putBytes(static_cast<const std::uint8_t*>(ptr), static_cast<std::size_t>(count));
  }
  return dest.failed ? 0 : count;
}

sf_count_t tellAt(void*) { return dest.pos + static_cast<sf_count_t>(oggBytesKept(dest.pages)); }

SF_VIRTUAL_IO virtual_file = {fileLength, seekTo, readFrom, writeTo, tellAt};

// What -k asked for, as set: the library's level or quality, and the rate
// it comes to in kbit/s (for Vorbis, its nominal rate).
struct BitRate {
  double level = 0;
  int kbit = 0;
};
BitRate bit_rate;

// MP3's constant rates lie evenly on the library's compression level, from
// the highest at 0 to the lowest at 1.
double mp3Level(int kbit) {
  std::span<const int> steps = mp3BitRates(file_rate);
  return static_cast<double>(steps.back() - kbit) / (steps.back() - steps.front());
}

int nearestMp3BitRate(int kbit) {
  int best = 0;
  for (int step : mp3BitRates(file_rate))
    if (best == 0 || std::abs(step - kbit) < std::abs(best - kbit)) best = step;
  return best;
}

int opusKbit(double level) { return static_cast<int>((OPUS_BITS_AT_0 - level * OPUS_BITS_PER_LEVEL) / 1000 + 0.5); }

// The nominal bit rate that Vorbis states in its header for a quality, at
// the file's rate: from a trial encoder whose bytes go nowhere but here.
std::vector<std::uint8_t> trial;
sf_count_t trialLength(void*) { return static_cast<sf_count_t>(trial.size()); }
sf_count_t trialSeek(sf_count_t offset, int, void*) { return offset; }
sf_count_t trialRead(void*, sf_count_t, void*) { return 0; }
sf_count_t trialWrite(const void* ptr, sf_count_t count, void*) {
  const auto* bytes = static_cast<const std::uint8_t*>(ptr);
  trial.insert(trial.end(), bytes, bytes + count);
  return count;
}
sf_count_t trialTell(void*) { return static_cast<sf_count_t>(trial.size()); }
SF_VIRTUAL_IO trial_file = {trialLength, trialSeek, trialRead, trialWrite, trialTell};

int vorbisNominalKbit(double quality) {
  trial.clear();
  SF_INFO info{};
  info.samplerate = file_rate;
  info.channels = 2;
  info.format = LIBRARY_FORMAT[FORMAT_VORBIS];
  SNDFILE* probe = sf_open_virtual(&trial_file, SFM_WRITE, &info, nullptr);
  if (!probe) return 0;
  sf_command(probe, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  int silence[2] = {0, 0};
  sf_writef_int(probe, silence, 1);
  sf_close(probe);
  // The identification header: "\x01vorbis", then the version (4 bytes), the
  // channels (1), the rate (4), the highest and the nominal bit rate (4 each).
  static constexpr std::uint8_t MARK[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  auto found = std::search(trial.begin(), trial.end(), std::begin(MARK), std::end(MARK));
  auto at = static_cast<std::size_t>(found - trial.begin()) + sizeof MARK + 13;
  if (found == trial.end() || at + 4 > trial.size()) return 0;
  std::uint32_t nominal =
      trial[at] | trial[at + 1] << 8 | trial[at + 2] << 16 | static_cast<std::uint32_t>(trial[at + 3]) << 24;
  return static_cast<int>((nominal + 500) / 1000);
}

// The Vorbis quality whose nominal rate is nearest kbit: the rate rises with
// the quality, so halving the range ten times finds it within a thousandth.
BitRate vorbisQualityFor(int kbit) {
  double low = 0, high = 1;
  for (int step = 0; step < 10; ++step) {
    double middle = (low + high) / 2;
    (vorbisNominalKbit(middle) < kbit ? low : high) = middle;
  }
  int below = vorbisNominalKbit(low), above = vorbisNominalKbit(high);
  return kbit - below <= above - kbit ? BitRate{low, below} : BitRate{high, above};
}

// The setting of the run: -k's where it was given, else the row's default.
void chooseBitRate() {
  const FormatRow& row = formatRow(format);
  bit_rate = BitRate{row.quality, 0};
  switch (row.bit_rate) {
    case BIT_RATE_ANY:
      if (opt_k > 0) bit_rate.level = std::clamp((OPUS_BITS_AT_0 - 1000.0 * opt_k) / OPUS_BITS_PER_LEVEL, 0.0, 1.0);
      bit_rate.kbit = opt_k > 0 ? opusKbit(bit_rate.level) : 128;
      break;
    case BIT_RATE_STEPS:
      bit_rate.kbit = opt_k > 0 ? nearestMp3BitRate(opt_k) : mp3DefaultBitRate(file_rate);
      if (opt_k > 0) bit_rate.level = mp3Level(bit_rate.kbit);
      break;
    case BIT_RATE_QUALITY:
      if (opt_k > 0) bit_rate = vorbisQualityFor(opt_k);
      break;
    case BIT_RATE_NONE:
      break;
  }
}

// The quality settings and the tags, before the first frame: the formats
// write their tags with their header. MP3's tag has no software field: the
// software goes into its comment.
// False when the library would not take a setting: the announcement would
// then name a bit rate that the file does not have. Its commands' results
// are not alike (in libsndfile 1.2, setting MP3's bit-rate mode and Opus's
// level return 0 where they work): Vorbis's quality is checked by its
// result, MP3's mode by reading it back. Opus's level has neither; its rate
// is checked by the tests, over a file of ten minutes.
bool setQualityAndTags() {
  double level = bit_rate.level;
  bool set = true;
  if (format == FORMAT_VORBIS) {
    set = sf_command(sound, SFC_SET_VBR_ENCODING_QUALITY, &level, sizeof level) == SF_TRUE;
  } else if (format == FORMAT_MP3) {
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(sound, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    set = sf_command(sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE &&
          sf_command(sound, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT;
  } else if (format == FORMAT_OPUS) {
    sf_command(sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  sf_set_string(sound, SF_STR_TITLE, out_title.c_str());
  sf_set_string(sound, format == FORMAT_MP3 ? SF_STR_COMMENT : SF_STR_SOFTWARE, "pelorin " PELORIN_VERSION);
  return set;
}

const char* startResampler() {
  if (file_rate == out_rate) return nullptr;
  const char* failed = nullptr;
  resampler = makeResampler(out_rate, file_rate, 2, ResampledSamples::INT32, &failed);
  if (!resampler) return failed;
  // A chunk's worth at the file's rate, and room for what the filter held back.
  resampled_frames = static_cast<std::size_t>(static_cast<long long>(CHUNK_FRAMES) * file_rate / out_rate) + 4096;
  resampled.resize(2 * resampled_frames);
  return nullptr;
}

// The held bytes go to the file, emptied first; from here on the file is the
// run's. The stop signals wait meanwhile, so that a stop finds either the old
// file as it was or the new one with its header. Not into a pipe or a FIFO,
// which nothing empties, and whose reader may keep the write waiting for ever.
bool releaseHold() {
  if (dest.seekable) holdStopSignals();
  if (!emptyOutputFile()) dest.failed = true;
  dest.held = false;
  std::vector<std::uint8_t> held;
  held.swap(dest.memory);
  sf_count_t at = dest.pos;
  dest.pos = 0;
  putBytes(held.data(), held.size());
  dest.pos = at;
  state = LIVE;
  releaseStopSignals();
  return !dest.failed;
}

// Keeps the last tail.size() / 2 frames of those encoded.
void keepTail(const int* samples, sf_count_t frames) {
  auto kept = static_cast<std::ptrdiff_t>(tail.size());
  auto given = static_cast<std::ptrdiff_t>(2 * frames);
  if (given >= kept) {
    std::copy(samples + given - kept, samples + given, tail.begin());
  } else {
    std::copy(tail.begin() + given, tail.end(), tail.begin());
    std::copy(samples, samples + given, tail.end() - given);
  }
}

bool encodeFrames(const int* samples, sf_count_t frames) {
  if (frames <= 0) return !dest.failed;
  if (!tail.empty()) {
    keepTail(samples, frames);
    opus_frames += frames;
  }
  sf_count_t done = sf_writef_int(sound, samples, frames);
  if (done != frames && !dest.failed) {
    // A refusal of the library's own, at the first frames of a format it
    // could not set up (Vorbis at a rate it cannot code).
    if (dest.held) {
      discardCreatedOutput();
      state = DONE;
      error("Can't encode \"%s\": %s", shownText(opt_o).c_str(), sf_strerror(sound));
    }
    dest.failed = true;
  }
  if (dest.held && !dest.failed) releaseHold();
  return !dest.failed;
}

bool resampleAndEncode(const int* samples, std::size_t frames) {
  while (frames > 0) {
    std::size_t used = 0, made = 0;
    if (resample(resampler, samples, frames, &used, resampled.data(), resampled_frames, &made)) return false;
    if (!encodeFrames(resampled.data(), static_cast<sf_count_t>(made))) return false;
    samples += 2 * used;
    frames -= used;
    if (used == 0 && made == 0) break;
  }
  return true;
}

bool encodeConverted(std::size_t frames) {
  if (resampler) return resampleAndEncode(converted.data(), frames);
  return encodeFrames(converted.data(), static_cast<sf_count_t>(frames));
}

void putFlacBytes(std::vector<std::uint8_t>& bytes) {
  putBytes(bytes.data(), bytes.size());
  bytes.clear();
}

// Encodes and writes the frames of len bytes of samples; the first frames
// bring the header with them, which states the length of the whole run.
bool encodeFlac(const void* data, int len) {
  static std::vector<std::uint8_t> bytes;
  auto frames = static_cast<std::size_t>(len / out_bps);
  std::uint64_t total = byte_count > 0 ? static_cast<std::uint64_t>(byte_count / out_bps) : 0;
  if (!addFlacSamples(data, frames, total, bytes)) dest.failed = true;
  putFlacBytes(bytes);
  if (dest.held && !dest.failed) releaseHold();
  return !dest.failed;
}

// The last frames; where the file can seek, the STREAMINFO again, now that the
// frame sizes and the MD5 are known (and the length, for a run stopped early).
// Into a pipe the first one stays: the length it states is the run's, known
// from the start, and its sizes and MD5 are zeros, which the format reads as
// unknown.
bool closeFlac() {
  std::vector<std::uint8_t> bytes;
  if (!endFlacStream(bytes)) dest.failed = true;
  putFlacBytes(bytes);
  if (dest.held) releaseHold();
  if (dest.seekable && !dest.failed) {
    std::array<std::uint8_t, FLAC_STREAMINFO_BYTES> info = flacStreamInfo();
    sf_count_t end = dest.pos;
    dest.pos = FLAC_STREAMINFO_AT;
    putBytes(info.data(), info.size());
    dest.pos = end;
  }
  return !dest.failed;
}

// Opus: the frames after the last that finish the stream, the audio carried
// on by prediction, cut off again by the end that the last page declares.
// Only the last packet reaches past the end.
void encodeOpusEnd() {
  if (tail.empty()) return;
  long long per_48k = 48000 / file_rate;
  long long lookahead = OPUS_LOOKAHEAD_48K / per_48k, packet = OPUS_PACKET_48K / per_48k;
  auto frames = static_cast<std::size_t>(lookahead + (packet - (opus_frames + lookahead) % packet) % packet);
  std::size_t kept =
      static_cast<std::size_t>(std::min<long long>(opus_frames, static_cast<long long>(tail.size() / 2)));
  std::vector<int> continued(2 * frames);
  continueSound(tail.data() + tail.size() - 2 * kept, kept, continued.data(), frames);
  tail.clear();
  dest.pages.end_trim = static_cast<std::int64_t>(frames) * per_48k;
  encodeFrames(continued.data(), static_cast<sf_count_t>(frames));
}

// libsndfile's last frames and closing writes; false when the file refused them.
bool closeSndfile() {
  bool flushed = encodeConverted(converted_frames);
  converted_frames = 0;
  if (resampler && flushed) {
    std::size_t made = 0;
    do {
      made = 0;
      flushed = resample(resampler, nullptr, 0, nullptr, resampled.data(), resampled_frames, &made) == nullptr &&
                encodeFrames(resampled.data(), static_cast<sf_count_t>(made));
    } while (flushed && made > 0);
  }
  encodeOpusEnd();
  if (dest.held) releaseHold();
  bool closed = sf_close(sound) == 0;
  sound = nullptr;
  flushPages();
  return flushed && closed && !dest.failed;
}

// The encoder's last frames and closing writes; false when the file refused them.
bool closeEncoder() {
  bool closed = format == FORMAT_FLAC ? closeFlac() : closeSndfile();
  state = DONE;
  return closed;
}

}  // namespace

bool encoderBuilt() { return true; }

const char* startEncoder() {
  format = runFormat();
  const FormatRow& row = formatRow(format);
  file_rate = formatRate(format, out_rate);
  dest = Destination{};
  dest.seekable = lseek(out_fd, 0, SEEK_CUR) >= 0;
  dest.ogg = row.ogg;
  if (file_rate == 0) return "MP3 takes only 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 and 48000 Hz";
  if (format == FORMAT_FLAC) {
    if (const char* refused = flacRefusal(out_rate, out_mode == 0 ? 8 : 16)) return refused;
    startFlacStream(out_rate, out_mode == 0 ? 8 : 16, out_title, "pelorin " PELORIN_VERSION);
    state = HELD;
    return nullptr;
  }
  if (const char* failed = startResampler()) return failed;
  converted.resize(2 * CHUNK_FRAMES);
  converted_frames = 0;
  // Room for the frames of the end's continuation.
  std::size_t mirror = static_cast<std::size_t>((OPUS_LOOKAHEAD_48K + OPUS_PACKET_48K) * file_rate / 48000);
  tail.assign(format == FORMAT_OPUS ? 2 * mirror : 0, 0);
  opus_frames = 0;
  SF_INFO info{};
  info.samplerate = file_rate;
  info.channels = 2;
  info.format = LIBRARY_FORMAT[format];
  chooseBitRate();
  sound = sf_open_virtual(&virtual_file, SFM_WRITE, &info, nullptr);
  if (!sound) return sf_strerror(nullptr);
  if (!setQualityAndTags()) return "the library would not take the bit rate";
  state = HELD;
  return nullptr;
}

bool encoderHoldsFile() { return state == HELD; }

const char* encoderDescription() {
  static char text[200];
  const FormatRow& row = formatRow(format);
  if (row.lossless) {
    std::snprintf(text, sizeof text, "%d-bit %s data at %d Hz, lossless", out_mode == 0 ? 8 : 16, row.name.value,
                  file_rate);
    return text;
  }
  char resampled[48] = "";
  if (file_rate != out_rate) std::snprintf(resampled, sizeof resampled, " (resampled from %d Hz)", out_rate);
  int n = std::snprintf(text, sizeof text, "%s data at %d Hz%s, ", row.name.value, file_rate, resampled);
  if (n < 0) return "";
  auto at = static_cast<std::size_t>(n);
  switch (row.bit_rate) {
    case BIT_RATE_QUALITY:
      if (opt_k > 0)
        std::snprintf(text + at, sizeof text - at, "about %d kbit/s (quality %.1f of 10; Vorbis's rate is approximate)",
                      bit_rate.kbit, 10 * bit_rate.level);
      else
        std::snprintf(text + at, sizeof text - at, "quality 5 of 10");
      break;
    case BIT_RATE_ANY:
      std::snprintf(text + at, sizeof text - at, "about %d kbit/s", bit_rate.kbit);
      break;
    case BIT_RATE_STEPS:
    case BIT_RATE_NONE:
      std::snprintf(text + at, sizeof text - at, "%d kbit/s", bit_rate.kbit);
      break;
  }
  return text;
}

bool encodeBytes(const void* data, int len) {
  if (state == DONE) return true;  // a file that a stop finished takes no more
  if (format == FORMAT_FLAC) return encodeFlac(data, len);
  const auto* at = static_cast<const std::uint8_t*>(data);
  std::size_t frames = static_cast<std::size_t>(len / out_bps);
  while (frames > 0) {
    std::size_t n = std::min<std::size_t>(frames, CHUNK_FRAMES - converted_frames);
    int* to = converted.data() + 2 * converted_frames;
    // Full-scale 32-bit samples, which the library narrows again exactly.
    if (out_mode == 0) {
      for (std::size_t i = 0; i < 2 * n; ++i) to[i] = static_cast<int>(static_cast<unsigned>(at[i] - 128) << 24);
      at += 2 * n;
    } else {
      for (std::size_t i = 0; i < 2 * n; ++i) {
        std::int16_t s;
        std::memcpy(&s, at + 2 * i, sizeof s);
        to[i] = static_cast<int>(static_cast<unsigned>(s) << 16);
      }
      at += 4 * n;
    }
    converted_frames += n;
    frames -= n;
    if (converted_frames == CHUNK_FRAMES) {
      converted_frames = 0;
      if (!encodeConverted(CHUNK_FRAMES)) return false;
    }
  }
  return true;
}

bool finishEncoder() { return state != HELD && state != LIVE ? true : closeEncoder(); }

bool encoderTakesStop(int sig) {
  if (state == LIVE) return takeStop(sig);
  // Stopped before the encoder took its first frames: an existing file is as
  // it was, and one this run created goes.
  if (state == HELD) discardCreatedOutput();
  return false;
}

void failEncoder() {
  if (state == HELD) {
    discardCreatedOutput();
    return;
  }
  state = DONE;
  if (removeOutputFile())
    error("Output error\nThe unfinished \"%s\" is removed: the file it replaced is gone", shownText(opt_o).c_str());
}

void finishEncoderAtEnd() {
  if (state == HELD) {
    // Nothing playable is in the file yet: one this run created goes, an
    // existing one stays as it was.
    discardCreatedOutput();
    state = DONE;
  } else if (state == LIVE) {
    bool closed = closeEncoder();
    (void)closed;  // the run ends already, with its own message or signal
  }
}

void resetEncoder() {
  if (sound) sf_close(sound);
  sound = nullptr;
  freeResampler(resampler);
  resampler = nullptr;
  dest = Destination{};
  resetFlacStream();
  converted_frames = 0;
  tail.clear();
  opus_frames = 0;
  state = IDLE;
  format = FORMAT_RAW;
  file_rate = 0;
  bit_rate = BitRate{};
  out_title.clear();
}

}  // namespace pelorin
