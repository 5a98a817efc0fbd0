#include "synth/bed_block.h"

#include <algorithm>
#include <cstdio>

#include "core/bed_files.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "sound/bed_ahead.h"
#include "synth/state.h"

namespace pelorin {

std::vector<BedHandle> synth_beds;

namespace {

// The readers of the streaming beds read ahead, by bed number (null for the
// others); stopped before the beds close, at the latest at exit.
std::vector<BedAheadHandle> beds_ahead;

bool readBed(int bed, std::uint64_t first, int frames, std::int16_t* out, std::string& reason) {
  auto b = static_cast<std::size_t>(bed);
  if (b < beds_ahead.size() && beds_ahead[b]) return takeBedFrames(beds_ahead[b].get(), first, frames, out, reason);
  return bedFrames(synth_beds[b].get(), first, frames, out, reason);
}

// The serial loop's bed frames for one block.
std::vector<std::int16_t> run_storage;

// The frames of a streaming bed that no channel sounds: read and dropped.
std::vector<std::int16_t> dropped;

const char* bedPath(int bed) { return bed_files[static_cast<std::size_t>(bed)].path.c_str(); }

}  // namespace

void openBeds() {
  // The beds held in memory share BED_MEMORY_BYTES, in the order the files
  // are first named; those that no longer fit stream.
  std::int64_t room = BED_MEMORY_BYTES;
  for (std::size_t i = 0; i < bed_files.size(); ++i) {
    std::string reason;
    Bed* bed = openBed(bed_files[i].path.c_str(), out_rate, room, reason);
    if (!bed) error("Can't read sound file \"%s\": %s", shownText(bed_files[i].path.c_str()).c_str(), reason.c_str());
    synth_beds.emplace_back(bed);
    if (!bedStreams(bed)) room -= static_cast<std::int64_t>(bed->frames.size() * sizeof(std::int16_t));
    // For the listener only: a pipe or a log keeps its bytes.
    if (bed->damaged && tty_stderr && !opt_Q)
      std::fprintf(stderr, "Sound file \"%s\" is damaged: it plays as far as its decoder can read it\n",
                   shownText(bed_files[i].path.c_str()).c_str());
  }
}

void readBedsAhead(int block_frames) {
  beds_ahead.clear();
  for (BedHandle& bed : synth_beds)
    beds_ahead.emplace_back(bedStreams(bed.get()) ? startBedAhead(bed.get(), block_frames) : nullptr);
}

int bedRunsMax() { return static_cast<int>(std::min<std::size_t>(synth_beds.size(), VOICE_SLOTS)); }

bool readBedBlock(const Channel* channels, std::uint64_t first, int frames, std::int16_t* storage, BedRuns& runs,
                  BedFailure& failure) {
  // The bed of each run of storage, in the order the slots first sound them:
  // a bed in two slots is read once.
  int beds_of_runs[VOICE_SLOTS];
  int used = 0;
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    runs.run[i] = -1;
    const Channel& ch = channels[i];
    if (ch.kind != VOICE_FILE || (ch.amp == 0 && ch.amp_end == 0)) continue;
    int bed = ch.voice.bed;
    int r = static_cast<int>(std::find(beds_of_runs, beds_of_runs + used, bed) - beds_of_runs);
    runs.run[i] = r;
    if (r < used) continue;
    beds_of_runs[used++] = bed;
    std::int16_t* into = storage + static_cast<std::size_t>(r) * 2 * frames;
    if (!readBed(bed, first, frames, into, failure.reason)) {
      failure.bed = bed;
      return false;
    }
  }
  // A streaming bed that no slot sounds reads on, so that its file keeps pace.
  for (std::size_t bed = 0; bed < synth_beds.size(); ++bed) {
    bool sounded = std::find(beds_of_runs, beds_of_runs + used, static_cast<int>(bed)) != beds_of_runs + used;
    if (sounded || !bedStreams(synth_beds[bed].get())) continue;
    dropped.resize(static_cast<std::size_t>(2 * frames));
    if (!readBed(static_cast<int>(bed), first, frames, dropped.data(), failure.reason)) {
      failure.bed = static_cast<int>(bed);
      return false;
    }
  }
  return true;
}

BedFrames bedFramesOf(const std::int16_t* storage, const BedRuns& runs, int frames) {
  BedFrames beds{};
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (runs.run[i] >= 0) beds.slot[i] = storage + static_cast<std::size_t>(runs.run[i]) * 2 * frames;
  return beds;
}

BedFrames readRunBeds(int frames) {
  if (synth_beds.empty()) return BedFrames{};
  run_storage.resize(static_cast<std::size_t>(bedRunsMax()) * 2 * frames);
  BedRuns runs;
  BedFailure failure;
  if (!readBedBlock(synth_state.chan, synth_state.frame, frames, run_storage.data(), runs, failure)) bedFailed(failure);
  return bedFramesOf(run_storage.data(), runs, frames);
}

void bedFailed(const BedFailure& failure) {
  error("Sound file \"%s\" stopped working: %s", shownText(bedPath(failure.bed)).c_str(), failure.reason.c_str());
}

void resetBeds() {
  beds_ahead.clear();
  synth_beds.clear();
  run_storage = std::vector<std::int16_t>();
  dropped = std::vector<std::int16_t>();
}

}  // namespace pelorin
