// One cycle of a sine wave in 16384 integer entries with peak 524287.
#pragma once

#include <cstdint>

namespace pelorin {

constexpr int SIN_SIZE = 16384;
constexpr int SIN_PEAK = 524287;
// A phase is a 16.16 index into the table; bits 30 and 31 are masked off, so
// one cycle is 2^30.
constexpr unsigned PHASE_MASK = 0x3FFFFFFFu;

// A phase that ran on modulo 2^32, as stored: masked to 30 bits.
inline int maskedPhase(std::uint32_t phase) { return static_cast<int>(phase & PHASE_MASK); }

extern int* sin_table;  // SIN_SIZE entries; null until init_sin_table

// Builds the table; ends the run with "Out of memory" when it cannot.
void init_sin_table();

// Frees the table.
void resetSineTable();

}  // namespace pelorin
