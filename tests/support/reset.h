// One call that returns every process-wide variable to its initial value, so
// that tests and fuzzers can run the program's parts many times in one process.
#pragma once

namespace pelorin {

// Frees the definitions, the ring and the buffers, closes the streams the run
// opened, and resets every variable to its value at start-up.
void resetState();

}  // namespace pelorin
