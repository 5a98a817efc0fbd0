// A streaming bed decoded ahead: a thread of its own reads the bed's frames
// block after block, in order from the run's first frame, into a ring of
// blocks, while the thread that writes takes them. The frames, and where a
// failing file fails, are those that reading the bed block by block would
// give: the reader asks the bed for the same blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/bed.h"

namespace pelorin {

struct BedAhead;

// Starts reading the bed ahead in blocks of block_frames frames, from frame
// 0, on a thread with the stop signals blocked. Null when no thread can be
// had: the bed is then read where it is asked for.
BedAhead* startBedAhead(Bed* bed, long block_frames);

// The frames of the bed from `from` on, as bedFrames gives them: the next
// block from the ring when it is the one asked for (waiting for it while it
// is being read); anything else stops the reader and is read at once, and so
// is every later call.
bool takeBedFrames(BedAhead* ahead, std::uint64_t from, long count, std::int16_t* out, std::string& reason);

// Stops the reader and waits for its thread; null is allowed. The bed stays
// open.
void stopBedAhead(BedAhead* ahead);

// Stops the reader and frees it; null is allowed.
void closeBedAhead(BedAhead* ahead);

struct BedAheadCloser {
  void operator()(BedAhead* ahead) const { closeBedAhead(ahead); }
};
using BedAheadHandle = std::unique_ptr<BedAhead, BedAheadCloser>;

}  // namespace pelorin
