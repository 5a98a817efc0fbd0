// A sound file as a bed under the voices: started at its first frame with the
// run and looped without a seam. The loop goes back to the head from the
// place in the file's last quarter whose frames are most like the head's
// (sound/seam.h), cross-fading C frames there (C is a second or an eighth of
// the file, whichever is less) with gains that keep the power for how alike
// they are; the loop period is the frames before that place. A frame of the
// bed is a function of its number alone, counted from the run's first frame:
// every render of the same command gives the same bed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

struct SoundFile;

// The decoded bytes of the beds a run holds in memory whole, together; the
// others stream from their files, read in order.
constexpr std::int64_t BED_MEMORY_BYTES = std::int64_t{64} << 20;

struct Bed {
  std::int64_t length = 0;           // frames of the file at the output's rate
  std::int64_t fade = 0;             // C, the frames of the cross-fade
  std::int64_t search_from = 0;      // the first frame where the seam may start
  std::int64_t period = 0;           // the frames before the seam; known once the seam is made
  double likeness = 0.0;             // the correlation of the frames after the seam with the head
  std::vector<std::int16_t> seam;    // the first C frames of every pass after the first, stereo
  std::vector<std::int16_t> frames;  // a bed in memory: all its frames, stereo; empty while streaming
  // A streaming bed: the file, read in order, and where the bed has got to.
  SoundFile* file = nullptr;
  std::int64_t file_at = 0;          // the file's reading position, in frames at the output's rate
  std::vector<std::int16_t> head;    // the first C frames, kept for the seam
  std::vector<std::int16_t> region;  // the frames from search_from to the end, while the first pass plays them
  bool seam_made = false;            // the seam needs the file's last quarter, read on first reaching it
  bool damaged = false;              // held in memory: the decoder reported damage, or the file ended early
};

// Opens the sound file at path as a bed at the output's rate: decoded into
// memory when that takes at most memory_bytes, else streaming. Returns null
// with the reason when the file cannot be opened or read.
Bed* openBed(const char* path, int rate, std::int64_t memory_bytes, std::string& reason);

// A bed in memory from stereo frames at the output's rate (at least one).
Bed* bedFromFrames(std::vector<std::int16_t> frames, int rate);

// Fills out with count frames of the bed from bed frame `from` on (2 x count
// values). A streaming bed reads on from where it stands, so it is fastest
// called in order; asked for another frame, it reads there afresh and gives
// the same frames. Returns false with the reason when the file fails.
bool bedFrames(Bed* bed, std::uint64_t from, long count, std::int16_t* out, std::string& reason);

// Whether the bed streams from its file.
inline bool bedStreams(const Bed* bed) { return bed->file != nullptr; }

// Closes the bed's file and frees it; null is allowed.
void closeBed(Bed* bed);

// A bed owned: closed when its owner goes, at the latest at exit.
struct BedCloser {
  void operator()(Bed* bed) const { closeBed(bed); }
};
using BedHandle = std::unique_ptr<Bed, BedCloser>;

}  // namespace pelorin
