#include "synth/block_write.h"

#include "core/fatal.h"
#include "output/sink.h"
#include "synth/block.h"

namespace pelorin {

void writeBlock(const std::int16_t* block) {
  if (byte_count <= 0) {
    writeOut(block, out_bsiz);
  } else if (byte_count <= out_bsiz) {
    writeOut(block, static_cast<int>(byte_count));
    endOutput();
    byte_count = 0;
    finish(0);
  } else {
    writeOut(block, out_bsiz);
    byte_count -= out_bsiz;
  }
}

void outChunk() {
  generateBlock(out_buf, out_blen / 2);
  convertBlock(out_buf, out_blen, out_mode);
  writeBlock(out_buf);
}

}  // namespace pelorin
