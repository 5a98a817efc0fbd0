// The pelorin-plot program: a sequence file in, the SVG picture of its day out.
#pragma once

namespace pelorin {

// Runs pelorin-plot on its command line and returns its exit status: 0 when
// the picture was written, 1 after any error (the sequence's errors carry
// the same messages as pelorin's).
int plotMain(int argc, char** argv);

}  // namespace pelorin
