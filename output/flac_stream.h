// The FLAC stream of an -o file: its header (STREAMINFO and the tags), then
// the frames in order. Frames come encoded from the workers of a parallel
// render, a run of them per task (output/flac_frames.h), or are encoded here
// from the samples, a run at a time; either way every run is numbered anew
// as it joins the stream, its headers' CRC-8 and its frames' CRC-16 made
// again, so the stream's bytes are the same however its runs were encoded.
// The MD5 of the samples is taken here, in order, from the samples as they
// are written. Bytes to write are appended to the caller's buffer: the
// encoder sink (output/encoder.h) writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/flac_frames.h"

namespace pelorin {

// Samples per run that this file encodes itself: a parallel render's task.
constexpr std::size_t FLAC_RUN_FRAMES = 16 * FLAC_BLOCK_FRAMES;

// Where the STREAMINFO block's contents start in the stream, and their length.
constexpr std::size_t FLAC_STREAMINFO_AT = 8;
constexpr std::size_t FLAC_STREAMINFO_BYTES = 34;

// Starts a stream of 2 channels at rate, of 8 or 16 bits, with the tags
// title=... and software=...; nothing is written until the first samples.
void startFlacStream(int rate, int bits, const std::string& title, const std::string& software);

// Whether a stream is started.
bool flacStreaming();

// Adds frames frames of raw samples (as written raw: 16-bit in the host's
// order, or unsigned 8-bit). The first call appends the stream's header,
// whose STREAMINFO states total_frames (the length the run is to have, 0 when
// unknown) and no frame sizes or MD5 yet. Appends to out the frames that are
// complete; false when the encoder cannot be had (no memory).
bool addFlacSamples(const void* data, std::size_t frames, std::uint64_t total_frames, std::vector<std::uint8_t>& out);

// Whether the stream stands at the start of a run: the samples so far end a
// frame and none waits to be encoded, so that runs encoded elsewhere join it.
bool flacStreamTakesRuns();

// The next frames samples that addFlacSamples takes are those that run
// encodes: they go into the MD5 and the run's frames into the stream, and
// they are not encoded again. Ignored unless flacStreamTakesRuns; run must
// stay as it is until its samples have been added.
void expectFlacRun(const FlacFrames& run, std::size_t frames);

// Appends whatever is left: the header if no sample came, the frames of the
// samples taken. False when the encoder cannot be had.
bool endFlacStream(std::vector<std::uint8_t>& out);

// The STREAMINFO block's contents as things stand: after endFlacStream, the
// true length, frame sizes and MD5 of the stream, to be written over the
// first ones at FLAC_STREAMINFO_AT where the output can seek.
std::array<std::uint8_t, FLAC_STREAMINFO_BYTES> flacStreamInfo();

// Forgets the stream, for the state reset.
void resetFlacStream();

}  // namespace pelorin
