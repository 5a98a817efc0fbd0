// Sound carried on past its end by linear prediction: what an encoder that
// looks ahead is given after the last frame, so that it codes the end as it
// codes the middle (a step to silence, or a kink, would spread its error back
// into the audio).
#pragma once

#include <cstddef>

namespace pelorin {

// Fills out with count frames of stereo 32-bit samples that continue the
// kept frames of history (the last ones before the end, oldest first), each
// channel predicted from its own past. History of fewer frames than the
// predictor's order continues as silence. The same history gives the same
// frames.
void continueSound(const int* history, std::size_t kept, int* out, std::size_t count);

}  // namespace pelorin
