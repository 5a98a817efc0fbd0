#include "sound/bed.h"

#include <algorithm>

#include "sound/seam.h"
#include "sound/sound_file.h"

namespace pelorin {

namespace {

// The bed in frames read at a time from a file into memory.
constexpr long READ_FRAMES = 1 << 16;

void makeSeam(Bed& bed, const std::int16_t* head, const std::int16_t* region) {
  SeamChoice choice = chooseSeam(head, region, bed.search_from, bed.length, bed.fade);
  bed.period = choice.at;
  bed.likeness = choice.likeness;
  bed.seam = crossFade(head, region + 2 * (bed.period - bed.search_from), bed.fade, bed.likeness);
  bed.seam_made = true;
}

void setLength(Bed& bed, std::int64_t length, int rate) {
  bed.length = length;
  bed.fade = seamFade(length, rate);
  bed.search_from = seamSearchFrom(length, bed.fade, rate);
}

// Where bed frame t lies: in the first pass, which plays the file from its
// first frame, or in a later one, which opens with the seam; p is the frame
// within the pass. Before the seam is made, only frames before search_from
// are asked for, and they lie in the first pass.
struct Place {
  bool first;
  std::int64_t p;
};

Place placeOf(const Bed& bed, std::uint64_t t) {
  if (!bed.seam_made) return Place{true, static_cast<std::int64_t>(t)};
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

// The file's last quarter, read in order as the first pass reaches it: the
// seam is chosen in it, and the first pass plays on from it.
bool makeStreamSeam(Bed& bed, std::string& reason) {
  bed.region.resize(static_cast<std::size_t>(2 * (bed.length - bed.search_from)));
  if (!readFileAt(bed, bed.search_from, static_cast<long>(bed.length - bed.search_from), bed.region.data(), reason))
    return false;
  makeSeam(bed, bed.head.data(), bed.region.data());
  bed.head = std::vector<std::int16_t>();
  return true;
}

bool inRegion(const Bed& bed, Place at) { return at.first && at.p >= bed.search_from && !bed.region.empty(); }

// The frames of a run that stays within one piece: the seam, the file before
// the region a streaming bed holds, or the rest of the pass.
long runWithin(const Bed& bed, Place at, long count) {
  std::int64_t end = bed.period;
  if (!at.first && at.p < bed.fade)
    end = bed.fade;
  else if (at.first && bed.file && at.p < bed.search_from)
    end = bed.search_from;
  return static_cast<long>(std::min<std::int64_t>(count, end - at.p));
}

// A file held in memory that ends before its stated length (a damaged or
// cut MP3 or Ogg file) plays the frames it has, and counts as damaged.
bool readIntoMemory(Bed& bed, int rate, std::string& reason) {
  bed.frames.resize(static_cast<std::size_t>(2 * bed.length));
  for (std::int64_t at = 0; at < bed.length; at += READ_FRAMES) {
    long n = static_cast<long>(std::min<std::int64_t>(READ_FRAMES, bed.length - at));
    if (readSoundFile(bed.file, bed.frames.data() + 2 * at, n, reason)) continue;
    std::int64_t ended = soundFileEndedAt(bed.file);
    if (ended <= 0) return false;
    bed.frames.resize(static_cast<std::size_t>(2 * ended));
    setLength(bed, ended, rate);
    bed.damaged = true;
    break;
  }
  bed.damaged = bed.damaged || soundFileDamaged(bed.file);
  closeSoundFile(bed.file);
  bed.file = nullptr;
  makeSeam(bed, bed.frames.data(), bed.frames.data() + 2 * bed.search_from);
  return true;
}

bool startStreaming(Bed& bed, std::string& reason) {
  bed.head.resize(static_cast<std::size_t>(2 * bed.fade));
  return readFileAt(bed, 0, static_cast<long>(bed.fade), bed.head.data(), reason);
}

}  // namespace

Bed* openBed(const char* path, int rate, std::int64_t memory_bytes, std::string& reason) {
  SoundFile* file = openSoundFile(path, rate, reason);
  if (!file) return nullptr;
  auto* bed = new Bed;
  bed->file = file;
  setLength(*bed, soundFileFrames(file), rate);
  bool in_memory = bed->length <= memory_bytes / 4;
  if (!(in_memory ? readIntoMemory(*bed, rate, reason) : startStreaming(*bed, reason))) {
    closeBed(bed);
    return nullptr;
  }
  return bed;
}

Bed* bedFromFrames(std::vector<std::int16_t> frames, int rate) {
  auto* bed = new Bed;
  bed->frames = std::move(frames);
  setLength(*bed, static_cast<std::int64_t>(bed->frames.size() / 2), rate);
  makeSeam(*bed, bed->frames.data(), bed->frames.data() + 2 * bed->search_from);
  return bed;
}

// A bed in memory copies its frames; one that streams reads the file, and
// makes its seam when its first pass reaches the region where the seam may
// start.
bool bedFrames(Bed* opened, std::uint64_t t, long count, std::int16_t* out, std::string& reason) {
  Bed& bed = *opened;
  while (count > 0) {
    if (!bed.seam_made && t >= static_cast<std::uint64_t>(bed.search_from) && !makeStreamSeam(bed, reason))
      return false;
    Place at = placeOf(bed, t);
    if (!at.first && !bed.region.empty()) bed.region = std::vector<std::int16_t>();
    long n = runWithin(bed, at, count);
    if (!at.first && at.p < bed.fade)
      std::copy_n(bed.seam.data() + 2 * at.p, 2 * n, out);
    else if (!bed.file)
      std::copy_n(bed.frames.data() + 2 * at.p, 2 * n, out);
    else if (inRegion(bed, at))
      std::copy_n(bed.region.data() + 2 * (at.p - bed.search_from), 2 * n, out);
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
