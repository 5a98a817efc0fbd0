// The block generator: the only code that runs per frame. A parallel render's
// workers run it, so it computes and nothing else: no output, no display, no
// fatal path (the include check keeps it so). Writing is in block_write.h.
#pragma once

#include <cstdint>

#include "synth/state.h"

namespace pelorin {

// Mixes the given number of frames from state into out, 2 x frames 16-bit
// values, left first, and moves state on past them. Each frame's sums are
// formed exactly and saturate at the 32-bit range before their top 16 bits
// are taken.
void generateBlock(SynthState& state, std::int16_t* out, int frames);

// The same from the run's own state, synth_state.
void generateBlock(std::int16_t* out, int frames);

// Converts the 16-bit block in place to the output format: 8-bit unsigned
// (packed at the start), byte-swapped, or as it is.
void convertBlock(std::int16_t* out, int values, int mode);

}  // namespace pelorin
