// The -D listing of the final timeline.
#pragma once

namespace pelorin {

// Prints the period display of every period on standard output, from the
// earliest of the day once around the ring, then an empty line.
void listTimeline();

}  // namespace pelorin
