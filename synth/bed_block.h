// The sound-file beds of a run: opened once before the output, and read
// block by block, in order, by the thread that writes; a streaming bed may be
// decoded ahead on a thread of its own (sound/bed_ahead.h), which then alone
// touches it. A parallel render's workers get each block's bed frames in
// their task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "sound/bed.h"
#include "synth/block.h"

namespace pelorin {

// The beds of the run, one for each file of bed_files (core/bed_files.h), in
// the same order.
extern std::vector<BedHandle> synth_beds;

// Opens every bed file of the sequence at the output's rate, in memory while
// the beds held there take BED_MEMORY_BYTES at most together, the others
// streaming from their files. Ends the run
// with "Can't read sound file "PATH": REASON" at the first that cannot be
// read; call it before the output is opened, so that nothing is emptied then.
void openBeds();

// Starts a reader of its own for each streaming bed, which decodes and
// resamples it ahead of the thread that writes, in blocks of block_frames
// frames from the run's first: the same frames as reading it there.
void readBedsAhead(int block_frames);

// The runs of bed frames a block needs at most: one for each bed that may
// sound in it.
int bedRunsMax();

// Where each slot's bed frames lie in a block's bed storage: the number of a
// run of 2 x frames values, or -1.
struct BedRuns {
  int run[VOICE_SLOTS];
};

// Why a bed stopped: its number and the reason.
struct BedFailure {
  int bed = -1;
  std::string reason;
};

// Reads the beds under the block of frames frames that starts at run frame
// first, for the channels as set for it: each bed a channel sounds (its
// amplitude, or the level it moves to, not 0) into a run of storage (bedRunsMax runs of 2 x frames
// values), and each streaming bed that none sounds past the block, so that
// it stays in order. Returns false with the failure when a file fails.
bool readBedBlock(const Channel* channels, std::uint64_t first, int frames, std::int16_t* storage, BedRuns& runs,
                  BedFailure& failure);

// The frames for the generator from a block's storage and runs.
BedFrames bedFramesOf(const std::int16_t* storage, const BedRuns& runs, int frames);

// The beds under the run's next block (synth_state's channels and frame), in
// storage of its own: ends the run through bedFailed when a file fails.
BedFrames readRunBeds(int frames);

// The end of a run whose bed fails while it plays: the run ends with "Sound
// file "PATH" stopped working: REASON", and the output is finished on the way
// out as on every other (output/sink.h, finishOutput): the blocks before are
// put out, a WAV header made true, an encoded file closed.
[[noreturn]] void bedFailed(const BedFailure& failure);

// Closes the beds and forgets them.
void resetBeds();

}  // namespace pelorin
