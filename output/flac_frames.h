// FLAC frames encoded into memory, a run of samples at a time: the part of
// FLAC output that a parallel render's workers run. libFLAC stays behind
// output/flac_frames_sndfile.cpp; a build without the sound libraries
// (output/flac_frames_nosndfile.cpp) encodes nothing, as it writes no FLAC. Each run is encoded by
// an encoder of its own, numbered from 0; the stream's writer
// (output/flac_stream.h) numbers the frames anew as it joins the runs, so a
// run encodes to the same frames wherever it lies in the stream. Nothing here
// ends the run, writes or shows anything: a failure is a flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelorin {

// Frames of samples in a FLAC frame: every frame of a stream but the last.
constexpr int FLAC_BLOCK_FRAMES = 4096;

// Samples as they are written raw: blocks of block_frames frames, each block
// starting block_stride bytes after the one before, of 16-bit samples in the
// host's order or of unsigned 8-bit ones.
struct RawSamples {
  const std::uint8_t* at;
  std::size_t block_stride;
  std::size_t block_frames;
  std::size_t frames;  // the frames of the run, the last block's cut short
  int bits;            // 8 or 16
};

// The frames of a run, their bytes one after the other. Its memory is taken
// once (reserveFlacFrames), for runs of up to a given length; encoding takes
// nothing from the heap but what the library takes for its encoder.
struct FlacFrames {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;               // bytes that fit
  std::size_t size = 0;                   // bytes encoded
  std::unique_ptr<std::uint32_t[]> ends;  // each frame's end, as an offset into bytes
  std::size_t frames_most = 0;            // the frames that fit
  std::size_t count = 0;                  // the frames encoded
  std::unique_ptr<std::int32_t[]> wide;   // FLAC_BLOCK_FRAMES frames of samples, as the library takes them
  bool failed = false;                    // the run could not be encoded: no memory for the library, or no room
};

// Takes room for runs of up to frames frames. Throws std::bad_alloc.
void reserveFlacFrames(FlacFrames& frames, std::size_t most);

// Encodes the run at rate into frames, numbered from 0, every one of
// FLAC_BLOCK_FRAMES frames but the last; false (and frames.failed) when it
// cannot.
bool encodeFlacFrames(FlacFrames& frames, const RawSamples& samples, int rate);

// Null when runs at rate of 8 or 16 bits can be encoded, else the library's
// reason (an encoder is set up and dropped to find out).
const char* flacRefusal(int rate, int bits);

// The encoding library's name and version, as a stream's tags name it.
const char* flacVendor();

}  // namespace pelorin
