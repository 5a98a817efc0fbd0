// Writing the generated blocks against the byte budget.
#pragma once

#include <cstdint>

namespace pelorin {

// Writes one converted block against the byte budget: a whole block, or the
// budget's last bytes, after which it ends the run with status 0.
void writeBlock(const std::int16_t* block);

// Writes count converted blocks that lie out_blen values apart, as count
// calls of writeBlock would; whole blocks that the budget does not end go out
// in one write to the output, which a gathered write may take straight from
// them (output/gather.h). count * out_bsiz fits an int.
void writeBlocks(const std::int16_t* blocks, int count);

// Generates, converts and writes one block against the byte budget; after the
// last bytes of a limited output, ends the run with status 0.
void outChunk();

}  // namespace pelorin
