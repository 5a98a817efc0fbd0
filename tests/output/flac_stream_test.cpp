#include "output/flac_stream.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/flac_frames.h"

namespace pelorin {
namespace {

constexpr int RATE = 44100;

// Stereo 16-bit samples that a FLAC encoder must work at: two tones and a
// noise that changes every few frames, as raw output holds them.
std::vector<std::int16_t> someSamples(std::size_t frames) {
  std::vector<std::int16_t> samples(2 * frames);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    auto level = static_cast<int>((i / 5000) % 7) * 400;
    auto wobble = static_cast<int>(noise >> 22) - 512;
    samples[2 * i] = static_cast<std::int16_t>((i * 37 % 2000) * 4 - 4000 + wobble * level / 1000);
    samples[2 * i + 1] = static_cast<std::int16_t>((i * 41 % 1800) * 4 - 3600 - wobble);
  }
  return samples;
}

FLAC__StreamEncoderWriteStatus keepAll(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                       uint32_t samples, uint32_t, void* data) {
  if (samples > 0) static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The frames that one libFLAC encoder makes of all the samples at once, at
// the settings of Pelorin's, numbering them itself.
std::string libraryFrames(const std::vector<std::int16_t>& samples) {
  std::string frames;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, RATE);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_set_blocksize(encoder, FLAC_BLOCK_FRAMES);
  EXPECT_EQ(FLAC__stream_encoder_init_stream(encoder, keepAll, nullptr, nullptr, nullptr, &frames),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  std::vector<FLAC__int32> wide(samples.begin(), samples.end());
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, wide.data(), wide.size() / 2));
  EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
  FLAC__stream_encoder_delete(encoder);
  return frames;
}

// The stream's bytes after its header (fLaC, STREAMINFO and the tags).
std::string framesOf(const std::vector<std::uint8_t>& stream) {
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= stream.size();) {
    last = stream[at] & 0x80;
    at += 4 + (static_cast<std::size_t>(stream[at + 1]) << 16 | stream[at + 2] << 8 | stream[at + 3]);
  }
  return std::string(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
}

// Frames encoded a run at a time, some runs elsewhere (as a worker does) and
// some by the stream, in pieces of any length, and joined: byte for byte the
// frames of one encoder that took every sample, numbered from 0 to the end
// (past 2048, where the number takes three bytes), each with its CRC-8 and
// CRC-16 true. A run that failed elsewhere is encoded by the stream instead.
TEST(FlacStream, JoinedRunsAreTheFramesOfOneEncoder) {
  const std::size_t frames = 36 * FLAC_RUN_FRAMES + 1234;  // 2.4 M frames: 578 FLAC frames
  std::vector<std::int16_t> samples = someSamples(frames);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  std::string expected = libraryFrames(samples);

  startFlacStream(RATE, 16, "title", "software");
  std::vector<std::uint8_t> out;
  FlacFrames run;
  reserveFlacFrames(run, FLAC_RUN_FRAMES);
  std::size_t done = 0;
  for (int n = 0; done < frames; ++n) {
    std::size_t length = std::min(FLAC_RUN_FRAMES, frames - done);
    const std::uint8_t* at = bytes + 4 * done;
    if (n % 3 != 2) {
      ASSERT_TRUE(flacStreamTakesRuns());
      RawSamples raw{at, 4 * length, length, length, 16};
      ASSERT_TRUE(encodeFlacFrames(run, raw, RATE));
      if (n % 3 == 1) run.failed = true;  // as a worker's that could not encode
      expectFlacRun(run, length);
    }
    for (std::size_t piece = 0; piece < length;) {
      std::size_t m = std::min<std::size_t>(length - piece, 1000 + 3000 * (n % 2));
      ASSERT_TRUE(addFlacSamples(at + 4 * piece, m, frames, out));
      piece += m;
    }
    done += length;
  }
  ASSERT_TRUE(endFlacStream(out));
  EXPECT_TRUE(framesOf(out) == expected) << "the joined frames differ from the encoder's";
  resetFlacStream();
}

}  // namespace
}  // namespace pelorin
