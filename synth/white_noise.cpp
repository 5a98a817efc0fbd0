#include "synth/white_noise.h"

namespace pelorin {

namespace {

// A frame's half of its word (the top half for an even frame) as an odd
// number from -(2^32 - 1) to 2^32 - 1: uniform and symmetric about 0, so the
// noise has no offset. Times WHITE_SCALE and divided by 2^40 (rounded), it
// spans -WHITE_PEAK to +WHITE_PEAK: WHITE_SCALE is PINK_RMS x sqrt(3) x 2^8.
constexpr std::int64_t WHITE_SCALE = 35920683;
constexpr std::int64_t HALF = std::int64_t{1} << 39;

inline int whiteValue(std::uint64_t word, int half_index) {
  auto half = static_cast<std::int32_t>(word >> (half_index == 0 ? 32 : 0));
  std::int64_t odd = 2 * static_cast<std::int64_t>(half) + 1;
  return static_cast<int>((odd * WHITE_SCALE + HALF) >> 40);
}

}  // namespace

void fillWhite(std::uint64_t first_frame, int* out, int frames) {
  for (int f = 0; f < frames;) {
    std::uint64_t frame = first_frame + static_cast<std::uint64_t>(f);
    std::uint64_t word = frameWord(frame >> 1, WHITE_STREAM);
    if ((frame & 1) == 0) out[f++] = whiteValue(word, 0);
    if (f < frames) out[f++] = whiteValue(word, 1);
  }
}

}  // namespace pelorin
