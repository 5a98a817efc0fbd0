#include "output/block_size.h"

#include "core/settings.h"

namespace pelorin {

BlockSize blockSizing(int rate) {
  int blen = rate / 5;
  while (blen & (blen - 1)) blen &= blen - 1;  // clear low bits until one is left
  // A block holds blen / 2 frames, so its 16.16 duration is 1000 x 65536 / 2 x blen / rate.
  int v = static_cast<int>(32768000.0 * blen / rate);
  return BlockSize{blen, v >> 16, v & 0xFFFF};
}

const BlockSize& runBlock() {
  static BlockSize sized{};
  static int sized_rate = 0;  // the rate it was sized for; a test may set another
  if (sized_rate != out_rate) {
    sized = blockSizing(out_rate);
    sized_rate = out_rate;
  }
  return sized;
}

}  // namespace pelorin
