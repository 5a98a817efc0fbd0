#include "synth/block_write.h"

#include <cstddef>

#include "core/fatal.h"
#include "core/timeofday.h"
#include "output/sink.h"
#include "synth/bed_block.h"
#include "synth/block.h"
#include "synth/state.h"
#include "synth/volume.h"

namespace pelorin {

void writeBlock(const std::int16_t* block) {
  if (byte_count <= 0) {
    writeOut(block, out_bsiz);
  } else if (byte_count <= out_bsiz) {
    // An exact fit must end the run here: subtracting would leave 0, which the first branch takes
    // as unlimited.
    writeOut(block, static_cast<int>(byte_count));
    endOutput();
    byte_count = 0;
    finish(0);
  } else {
    writeOut(block, out_bsiz);
    byte_count -= out_bsiz;
  }
}

void writeBlocks(const std::int16_t* blocks, int count) {
  long long bytes = static_cast<long long>(count) * out_bsiz;
  // 8-bit blocks are packed at the start of each block's room: not one run.
  bool one_run = out_bsiz == static_cast<int>(sizeof(std::int16_t)) * out_blen;
  // A budget equal to bytes goes block by block, so that writeBlock ends the run.
  if (count > 0 && one_run && (byte_count <= 0 || byte_count > bytes)) {
    writeOut(blocks, static_cast<int>(bytes));
    if (byte_count > 0) byte_count -= bytes;
    return;
  }
  for (int b = 0; b < count; ++b) writeBlock(blocks + static_cast<std::ptrdiff_t>(b) * out_blen);
}

void outChunk() {
  int frames = out_blen / 2;
  BedFrames beds = readRunBeds(frames);
  // The fade follows the frames left of the length, however the budget got
  // there: a live run that jumps forward takes the frames jumped over from it.
  followVolume(synth_state.level);
  synth_state.level.frames_left = byte_count > 0 ? byte_count / out_bps : -1;
  std::uint64_t clipped = synth_state.clipped;
  generateBlock(synth_state, beds, out_buf, frames);
  noteClipped(synth_state.clipped - clipped, now);
  convertBlock(out_buf, out_blen, out_mode);
  writeBlock(out_buf);
}

}  // namespace pelorin
