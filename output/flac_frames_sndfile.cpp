#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>

#include "output/flac_frames.h"

namespace pelorin {

namespace {

// libFLAC's level 5, its own default: at 44100 Hz it codes a tone-set in
// about 55 % of the raw size, at a quarter of the time of level 8.
constexpr unsigned COMPRESSION_LEVEL = 5;

// The most a frame can take: a frame is never larger than its samples
// stored verbatim (the side channel one bit wider), with its header and
// checksums.
std::size_t frameBytesMost(int bits) { return FLAC_BLOCK_FRAMES * (2 * static_cast<std::size_t>(bits) + 1) / 8 + 64; }

FLAC__StreamEncoderWriteStatus keepFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* data) {
  auto& frames = *static_cast<FlacFrames*>(data);
  if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // the stream's header: the writer makes its own
  if (frames.count == frames.frames_most || bytes > frames.capacity - frames.size) {
    frames.failed = true;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  std::memcpy(frames.bytes.get() + frames.size, buffer, bytes);
  frames.size += bytes;
  frames.ends[frames.count++] = static_cast<std::uint32_t>(frames.size);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Whether a frame header can state the rate: the streams that FLAC calls its
// subset, which every decoder plays, state it in each frame. Another rate
// (Pelorin takes any from 10 Hz to 1 MHz) is stated in the STREAMINFO alone.
bool headerStatesRate(int rate) {
  return rate <= 65535 || (rate % 10 == 0 && rate <= 655350) || (rate % 1000 == 0 && rate <= 255000);
}

bool setUp(FLAC__StreamEncoder* encoder, int rate, int bits) {
  return FLAC__stream_encoder_set_streamable_subset(encoder, headerStatesRate(rate)) &&
         FLAC__stream_encoder_set_channels(encoder, 2) &&
         FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<unsigned>(bits)) &&
         FLAC__stream_encoder_set_sample_rate(encoder, static_cast<unsigned>(rate)) &&
         FLAC__stream_encoder_set_compression_level(encoder, COMPRESSION_LEVEL) &&
         FLAC__stream_encoder_set_blocksize(encoder, FLAC_BLOCK_FRAMES);
}

// Widens n frames that start at the given byte into the library's samples.
void widen(const std::uint8_t* at, std::size_t n, int bits, std::int32_t* wide) {
  if (bits == 8) {
    for (std::size_t i = 0; i < 2 * n; ++i) wide[i] = static_cast<std::int32_t>(at[i]) - 128;
    return;
  }
  for (std::size_t i = 0; i < 2 * n; ++i) {
    std::int16_t s;
    std::memcpy(&s, at + 2 * i, sizeof s);
    wide[i] = s;
  }
}

bool feed(FLAC__StreamEncoder* encoder, FlacFrames& frames, const RawSamples& samples) {
  std::size_t frame_bytes = static_cast<std::size_t>(samples.bits / 4);
  for (std::size_t done = 0; done < samples.frames;) {
    std::size_t in_block = done % samples.block_frames;
    const std::uint8_t* at = samples.at + done / samples.block_frames * samples.block_stride + in_block * frame_bytes;
    std::size_t n = std::min<std::size_t>(
        {samples.frames - done, samples.block_frames - in_block, static_cast<std::size_t>(FLAC_BLOCK_FRAMES)});
    widen(at, n, samples.bits, frames.wide.get());
    if (!FLAC__stream_encoder_process_interleaved(encoder, frames.wide.get(), static_cast<unsigned>(n))) return false;
    done += n;
  }
  return true;
}

}  // namespace

void reserveFlacFrames(FlacFrames& frames, std::size_t most) {
  std::size_t count = (most + FLAC_BLOCK_FRAMES - 1) / FLAC_BLOCK_FRAMES;
  frames.capacity = count * frameBytesMost(16);
  frames.bytes.reset(new std::uint8_t[frames.capacity]);
  frames.frames_most = count;
  frames.ends.reset(new std::uint32_t[count]);
  frames.wide.reset(new std::int32_t[2 * FLAC_BLOCK_FRAMES]);
}

bool encodeFlacFrames(FlacFrames& frames, const RawSamples& samples, int rate) {
  frames.size = frames.count = 0;
  frames.failed = false;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  bool done = encoder && setUp(encoder, rate, samples.bits) &&
              FLAC__stream_encoder_init_stream(encoder, keepFrame, nullptr, nullptr, nullptr, &frames) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  done = done && feed(encoder, frames, samples);
  if (encoder) done = FLAC__stream_encoder_finish(encoder) && done;
  if (encoder) FLAC__stream_encoder_delete(encoder);
  done = done && !frames.failed;
  frames.failed = !done;
  return done;
}

FLAC__StreamEncoderWriteStatus dropBytes(const FLAC__StreamEncoder*, const FLAC__byte[], size_t, uint32_t, uint32_t,
                                         void*) {
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

const char* flacRefusal(int rate, int bits) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return "Out of memory";
  const char* reason = nullptr;
  if (!setUp(encoder, rate, bits)) {
    reason = "the encoder takes no such format";
  } else {
    FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(encoder, dropBytes, nullptr, nullptr, nullptr, nullptr);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) reason = FLAC__StreamEncoderInitStatusString[status];
  }
  FLAC__stream_encoder_delete(encoder);
  return reason;
}

const char* flacVendor() { return FLAC__VENDOR_STRING; }

}  // namespace pelorin
