// The block generator: the only code that runs per frame. A parallel render's
// workers run it, so it computes and nothing else: no output, no display, no
// fatal path (the include check keeps it so). Writing is in block_write.h.
#pragma once

#include <cstdint>

#include "synth/state.h"

namespace pelorin {

// The frames of the sound-file beds under a block: for each slot whose channel
// is a bed, its stereo frames for the whole block (2 x frames values, left
// first); null elsewhere. A bed channel without frames is silent.
struct BedFrames {
  const std::int16_t* slot[VOICE_SLOTS];
};

// A bed channel's amp is on a scale this much finer than the other kinds'
// (65536 = 100 %), so that any amplitude scales the file's samples to within
// half a step of the output's last bit: at 100 % the sum takes each sample
// times 65536, and the output, the sum's top 16 bits, is the sample itself.
constexpr int BED_GAIN = 16;

// Mixes the given number of frames from state into out, 2 x frames 16-bit
// values, left first, and moves state on past them. Each frame's sums are
// formed exactly, taken at the frame's gain of state.level, and saturate at
// the 32-bit range before their top 16 bits are taken; the saturated samples
// within the length are counted into state.clipped.
void generateBlock(SynthState& state, std::int16_t* out, int frames);

// The same with the beds' frames for the block mixed into the sums, each at
// its channel's amplitude.
void generateBlock(SynthState& state, const BedFrames& beds, std::int16_t* out, int frames);

// The same from the run's own state, synth_state.
void generateBlock(std::int16_t* out, int frames);

// Moves the level on past the given number of frames, as generating them does.
void advanceLevel(Level& level, int frames);

// Converts the 16-bit block in place to the output format: 8-bit unsigned
// (packed at the start), byte-swapped, or as it is.
void convertBlock(std::int16_t* out, int values, int mode);

}  // namespace pelorin
