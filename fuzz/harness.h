// What the fuzz targets share: a fresh run of the program's parts per input,
// the input as a stream, and the checks that a finished timeline must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/fatal.h"
#include "tests/support/reset.h"

namespace pelorin::fuzz {

// The time of day that "NOW" stands for in a fuzz run: taken from a hash of
// the input, so that a stored input replays exactly; midnight and the last
// millisecond of the day come up as often as all other times together.
int fuzzNow(const std::uint8_t* data, std::size_t size);

// Run status when the part returned instead of ending the run.
constexpr int RETURNED = -1;

// Sends standard output to /dev/null, once per process: the listing and raw
// output would otherwise flood the fuzzer's terminal.
void quietStdout();

// Runs one case from a fresh state: the run's exit status (0 or 1), or
// RETURNED. Any other status is a fault. The state stays for the caller's
// checks; endCase then frees it, so that the leak check finds nothing.
template <typename Part>
int runCase(Part part);

// Frees the state that the case just run left.
inline void endCase() { resetState(); }

// Gives every sound file the sequence names the same small bed, made in
// memory: the fuzz runs read no files. Call once the sequence is read and
// out_rate is set.
void useFixedBeds();

// The bytes as a read-only stream; the line reader closes it at the reset.
std::FILE* memoryStream(const std::uint8_t* data, std::size_t size);

// Ends the process with a report: the fuzzer keeps the input as a finding.
[[noreturn]] void fault(const char* what);

// The finished ring: links consistent, no two neighbours at one time, times
// within the day, and the lengths adding up to exactly one day (or a single
// period). Calls fault otherwise.
void checkRing();

template <typename Part>
int runCase(Part part) {
  resetState();
  int status = RETURNED;
  try {
    part();
  } catch (const Exit& end) {
    status = end.status;
  }
  if (status != RETURNED && status != 0 && status != 1) fault("exit status other than 0 or 1");
  return status;
}

}  // namespace pelorin::fuzz
