// The 44-byte WAV header in front of the sample data.
#pragma once

#include <cstdint>

namespace pelorin {

constexpr int WAV_HEADER_SIZE = 44;

// Fills header for data_bytes of sample data (0 or less: a stream of unknown
// length, whose size fields hold 0xFFFFFFFF) at rate frames per second and
// bps bytes per frame. All numbers little-endian.
void buildWavHeader(std::uint8_t header[WAV_HEADER_SIZE], long long data_bytes, int rate, int bps);

// Writes the header for the budget byte_count, makes 16-bit data little-endian
// on a big-endian host, and announces the format. Ends the run, before writing
// anything, when the budget does not fit the header's 32-bit sizes.
void writeWAV();

}  // namespace pelorin
