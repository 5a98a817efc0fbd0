// How long an output block is at a given rate.
#pragma once

namespace pelorin {

struct BlockSize {
  int blen;  // 16-bit values per block, both channels: the largest power of two not above rate / 5
  int ms;    // whole milliseconds of audio per block
  int lo;    // the fraction of a millisecond beyond ms, in 1/65536 ms
};

// The block for rate frames per second; rate must be at least 10.
BlockSize blockSizing(int rate);

// The block of this run, at out_rate: sized once, when first asked for (by the
// speed check after the option scan, else by the output setup), and the same
// for every later caller.
const BlockSize& runBlock();

}  // namespace pelorin
