#include "output/block_size.h"

namespace pelorin {

BlockSize blockSizing(int rate) {
  int blen = rate / 5;
  while (blen & (blen - 1)) blen &= blen - 1;  // clear low bits until one is left
  // A block holds blen / 2 frames, so its 16.16 duration is 1000 x 65536 / 2 x blen / rate.
  int v = static_cast<int>(32768000.0 * blen / rate);
  return BlockSize{blen, v >> 16, v & 0xFFFF};
}

}  // namespace pelorin
