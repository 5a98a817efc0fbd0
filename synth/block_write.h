// Writing the generated blocks against the byte budget.
#pragma once

#include <cstdint>

namespace pelorin {

// Writes one converted block against the byte budget: a whole block, or the
// budget's last bytes, after which it ends the run with status 0.
void writeBlock(const std::int16_t* block);

// Generates, converts and writes one block against the byte budget; after the
// last bytes of a limited output, ends the run with status 0.
void outChunk();

}  // namespace pelorin
