#include "sound/bed.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sound/sound_file.h"

namespace pelorin {

namespace {

// The bed in frames read at a time from a file into memory.
constexpr long READ_FRAMES = 1 << 16;

inline std::int16_t clampedSample(double v) {
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::lrint(v));
}

// The equal-power cross-fade: the head rises on a quarter sine while the tail
// falls on a quarter cosine, so two unrelated noises keep their power through
// the seam. The weights sit at the middle of each frame, so neither end is a
// frame of one side alone.
void makeSeam(Bed& bed, const std::int16_t* head, const std::int16_t* tail) {
  bed.seam.resize(static_cast<std::size_t>(2 * bed.fade));
  for (std::int64_t p = 0; p < bed.fade; ++p) {
    double angle = std::numbers::pi / 2 * (static_cast<double>(p) + 0.5) / static_cast<double>(bed.fade);
    double rise = std::sin(angle), fall = std::cos(angle);
    for (std::int64_t c = 2 * p; c < 2 * p + 2; ++c) bed.seam[c] = clampedSample(head[c] * rise + tail[c] * fall);
  }
  bed.seam_made = true;
}

void setLength(Bed& bed, std::int64_t length, int rate) {
  bed.length = length;
  bed.fade = bedFade(length, rate);
  bed.period = length - bed.fade;
}

// Where bed frame t lies: in the first pass, which plays the file from its
// first frame, or in a later one, which opens with the seam; p is the frame
// within the pass.
struct Place {
  bool first;
  std::int64_t p;
};

Place placeOf(const Bed& bed, std::uint64_t t) {
  auto period = static_cast<std::uint64_t>(bed.period);
  if (t < period) return Place{true, static_cast<std::int64_t>(t)};
  return Place{false, static_cast<std::int64_t>((t - period) % period)};
}

bool readFileAt(Bed& bed, std::int64_t at, long count, std::int16_t* out, std::string& reason) {
  if (bed.file_at != at) {
    if (!seekSoundFile(bed.file, at, reason)) return false;
    bed.file_at = at;
  }
  if (!readSoundFile(bed.file, out, count, reason)) return false;
  bed.file_at += count;
  return true;
}

bool makeStreamSeam(Bed& bed, std::string& reason) {
  std::vector<std::int16_t> tail(static_cast<std::size_t>(2 * bed.fade));
  if (!readFileAt(bed, bed.period, static_cast<long>(bed.fade), tail.data(), reason)) return false;
  makeSeam(bed, bed.head.data(), tail.data());
  bed.head = std::vector<std::int16_t>();
  return true;
}

// The frames of a run that stays within one piece: the seam, or the file.
long runWithin(const Bed& bed, Place at, long count) {
  std::int64_t end = !at.first && at.p < bed.fade ? bed.fade : bed.period;
  return static_cast<long>(std::min<std::int64_t>(count, end - at.p));
}

bool readIntoMemory(Bed& bed, std::string& reason) {
  bed.frames.resize(static_cast<std::size_t>(2 * bed.length));
  for (std::int64_t at = 0; at < bed.length; at += READ_FRAMES) {
    long n = static_cast<long>(std::min<std::int64_t>(READ_FRAMES, bed.length - at));
    if (!readSoundFile(bed.file, bed.frames.data() + 2 * at, n, reason)) return false;
  }
  closeSoundFile(bed.file);
  bed.file = nullptr;
  makeSeam(bed, bed.frames.data(), bed.frames.data() + 2 * bed.period);
  return true;
}

bool startStreaming(Bed& bed, std::string& reason) {
  bed.head.resize(static_cast<std::size_t>(2 * bed.fade));
  return readFileAt(bed, 0, static_cast<long>(bed.fade), bed.head.data(), reason);
}

}  // namespace

std::int64_t bedFade(std::int64_t length, int rate) { return std::min<std::int64_t>(rate, length / 4); }

Bed* openBed(const char* path, int rate, std::int64_t memory_bytes, std::string& reason) {
  SoundFile* file = openSoundFile(path, rate, reason);
  if (!file) return nullptr;
  auto* bed = new Bed;
  bed->file = file;
  setLength(*bed, soundFileFrames(file), rate);
  bool in_memory = bed->length <= memory_bytes / 4;
  if (!(in_memory ? readIntoMemory(*bed, reason) : startStreaming(*bed, reason))) {
    closeBed(bed);
    return nullptr;
  }
  return bed;
}

Bed* bedFromFrames(std::vector<std::int16_t> frames, int rate) {
  auto* bed = new Bed;
  bed->frames = std::move(frames);
  setLength(*bed, static_cast<std::int64_t>(bed->frames.size() / 2), rate);
  makeSeam(*bed, bed->frames.data(), bed->frames.data() + 2 * bed->period);
  return bed;
}

// A bed in memory copies its frames; one that streams reads the file, and
// makes its seam the first time a later pass needs it.
bool bedFrames(Bed* opened, std::uint64_t t, long count, std::int16_t* out, std::string& reason) {
  Bed& bed = *opened;
  while (count > 0) {
    Place at = placeOf(bed, t);
    if (!at.first && !bed.seam_made && !makeStreamSeam(bed, reason)) return false;
    long n = runWithin(bed, at, count);
    if (!at.first && at.p < bed.fade)
      std::copy_n(bed.seam.data() + 2 * at.p, 2 * n, out);
    else if (!bed.file)
      std::copy_n(bed.frames.data() + 2 * at.p, 2 * n, out);
    else if (!readFileAt(bed, at.p, n, out, reason))
      return false;
    t += static_cast<std::uint64_t>(n);
    out += 2 * n;
    count -= n;
  }
  return true;
}

void closeBed(Bed* bed) {
  if (!bed) return;
  closeSoundFile(bed->file);
  delete bed;
}

}  // namespace pelorin
