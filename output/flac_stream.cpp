#include "output/flac_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "output/md5_ahead.h"

namespace pelorin {

namespace {

struct Stream {
  bool started = false;
  bool headed = false;  // the header is out
  int rate = 0;
  int bits = 16;
  std::string title, software;
  std::uint64_t total = 0;     // the length the header states
  std::uint64_t taken = 0;     // samples taken, per channel
  std::uint32_t number = 0;    // the next frame's number
  std::uint32_t smallest = 0;  // frame sizes in bytes, 0 while no frame is out
  std::uint32_t largest = 0;
  std::array<std::uint8_t, 16> digest{};  // once ended
  bool ended = false;
  // The samples not yet encoded, raw: up to a run of them; while a run
  // encoded elsewhere is expected, those of its frame not yet complete.
  std::vector<std::uint8_t> pending;
  std::size_t pending_frames = 0;
  FlacFrames own;  // the runs encoded here
  const FlacFrames* run = nullptr;
  std::size_t run_frames = 0;  // the samples of the expected run
  std::size_t covered = 0;     // how many of them have come
};
Stream stream;

std::size_t frameBytes() { return static_cast<std::size_t>(stream.bits / 4); }

// FLAC's checksums: CRC-8 (polynomial 0x07) over a frame's header, CRC-16
// (0x8005) over the whole frame, both unreflected, from 0.
std::uint8_t crc8(const std::uint8_t* at, std::size_t len) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < len; ++i) {
    crc ^= at[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1) & 0xff;
  }
  return static_cast<std::uint8_t>(crc);
}

unsigned crc16(const std::uint8_t* at, std::size_t len) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < len; ++i) {
    crc ^= static_cast<unsigned>(at[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1) & 0xffff;
  }
  return crc;
}

// Products of polynomials modulo CRC-16's, x^16 + x^15 + x^2 + 1.
unsigned timesModulo(unsigned a, unsigned b) {
  unsigned product = 0;
  for (int i = 15; i >= 0; --i) {
    product = product & 0x8000 ? ((product << 1) ^ 0x8005) & 0xffff : product << 1;
    if (b >> i & 1) product ^= a;
  }
  return product;
}

// The CRC-16 of a message followed by n more zero bytes, from the message's:
// the checksum times x^(8n).
unsigned shiftCrc16(unsigned crc, std::size_t n) {
  unsigned power = 1, square = 0x100;  // x^0, and x^8: one byte
  for (; n > 0; n >>= 1, square = timesModulo(square, square))
    if (n & 1) power = timesModulo(power, square);
  return timesModulo(crc, power);
}

// The frame number as a frame header codes it: 7 bits in one byte, or a
// first byte of as many leading ones as bytes, then 6 bits a byte.
std::size_t codeNumber(std::uint32_t n, std::uint8_t* out) {
  if (n < 0x80) {
    out[0] = static_cast<std::uint8_t>(n);
    return 1;
  }
  std::size_t len = 2;
  while (len < 6 && n >= (1u << (5 * len + 1))) ++len;
  for (std::size_t i = len - 1; i > 0; --i, n >>= 6) out[i] = static_cast<std::uint8_t>(0x80 | (n & 0x3f));
  out[0] = static_cast<std::uint8_t>((0xff00u >> len) | n);
  return len;
}

std::size_t codedNumberLength(std::uint8_t first) {
  std::size_t ones = static_cast<std::size_t>(std::countl_one(first));
  return ones == 0 ? 1 : ones;
}

// The header's length up to its CRC-8: the fixed four bytes, the number,
// and the block size and rate that codes 6 and 7, 12 to 14 put after it.
std::size_t headerLength(const std::uint8_t* frame) {
  unsigned size_code = frame[2] >> 4, rate_code = frame[2] & 0xf;
  std::size_t len = 4 + codedNumberLength(frame[4]);
  len += size_code == 6 ? 1 : size_code == 7 ? 2 : 0;
  len += rate_code == 12 ? 1 : rate_code == 13 || rate_code == 14 ? 2 : 0;
  return len;
}

// Appends one frame of a run with the stream's next number: its header made
// again, and the frame's CRC-16 moved by the change of header, as a CRC is
// linear: crc(H' B) = crc(H B) ^ crc(H ^ H' as long as H, then B's zeros).
void joinFrame(const std::uint8_t* frame, std::size_t len, std::vector<std::uint8_t>& out) {
  std::size_t old_head = headerLength(frame);
  std::uint8_t head[32];
  std::memcpy(head, frame, 4);
  std::size_t coded = codeNumber(stream.number++, head + 4);
  std::size_t rest = old_head - 4 - codedNumberLength(frame[4]);
  std::memcpy(head + 4 + coded, frame + old_head - rest, rest);
  std::size_t new_head = 4 + coded + rest;
  head[new_head] = crc8(head, new_head);
  ++new_head;
  ++old_head;  // with its CRC-8
  std::size_t body = len - old_head - 2;
  unsigned old_crc = static_cast<unsigned>(frame[len - 2]) << 8 | frame[len - 1];
  unsigned crc = old_crc ^ shiftCrc16(crc16(frame, old_head) ^ crc16(head, new_head), body);
  // The headers' checksums are over their own lengths: crc(H) above is the
  // old header's, followed by the body; the new one's the same way.
  out.insert(out.end(), head, head + new_head);
  out.insert(out.end(), frame + old_head, frame + len - 2);
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  out.push_back(static_cast<std::uint8_t>(crc));
  auto size = static_cast<std::uint32_t>(new_head + body + 2);
  stream.smallest = stream.smallest == 0 ? size : std::min(stream.smallest, size);
  stream.largest = std::max(stream.largest, size);
}

void joinRun(const FlacFrames& run, std::size_t count, std::vector<std::uint8_t>& out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    joinFrame(run.bytes.get() + start, run.ends[i] - start, out);
    start = run.ends[i];
  }
}

void putBigEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

void putLittle32(std::vector<std::uint8_t>& out, std::size_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendHeader(std::vector<std::uint8_t>& out) {
  static constexpr std::uint8_t MAGIC[4] = {'f', 'L', 'a', 'C'};
  out.insert(out.end(), MAGIC, MAGIC + 4);
  out.insert(out.end(), {0x00, 0, 0, FLAC_STREAMINFO_BYTES});  // STREAMINFO, not the last block
  std::array<std::uint8_t, FLAC_STREAMINFO_BYTES> info = flacStreamInfo();
  out.insert(out.end(), info.begin(), info.end());
  // The tags, as Vorbis comments: the last block.
  std::vector<std::uint8_t> tags;
  std::string vendor = flacVendor();
  putLittle32(tags, vendor.size());
  tags.insert(tags.end(), vendor.begin(), vendor.end());
  putLittle32(tags, 2);
  for (const std::string& tag : {"title=" + stream.title, "software=" + stream.software}) {
    putLittle32(tags, tag.size());
    tags.insert(tags.end(), tag.begin(), tag.end());
  }
  std::uint8_t head[4] = {0x84};  // VORBIS_COMMENT, the last block
  putBigEndian(head + 1, tags.size(), 3);
  out.insert(out.end(), head, head + 4);
  out.insert(out.end(), tags.begin(), tags.end());
  stream.headed = true;
}

void keepPending(const std::uint8_t* at, std::size_t frames) {
  std::size_t len = frames * frameBytes();
  stream.pending.insert(stream.pending.end(), at, at + len);
  stream.pending_frames += frames;
}

void dropPending() {
  stream.pending.clear();
  stream.pending_frames = 0;
}

bool encodePending(std::vector<std::uint8_t>& out) {
  if (stream.pending_frames == 0) return true;
  RawSamples samples{stream.pending.data(), stream.pending.size(), stream.pending_frames, stream.pending_frames,
                     stream.bits};
  if (!encodeFlacFrames(stream.own, samples, stream.rate)) return false;
  joinRun(stream.own, stream.own.count, out);
  dropPending();
  return true;
}

// Samples of the expected run: to the MD5, and those of a frame not yet
// complete kept, so that a stop in the middle of the run can still encode
// them. Once all have come, the run's frames go out.
void takeRunSamples(const std::uint8_t* at, std::size_t frames, std::vector<std::uint8_t>& out) {
  std::size_t from = stream.covered;
  stream.covered += frames;
  std::size_t frame_start = stream.covered / FLAC_BLOCK_FRAMES * FLAC_BLOCK_FRAMES;
  if (frame_start > from) {
    dropPending();
    keepPending(at + (frame_start - from) * frameBytes(), stream.covered - frame_start);
  } else {
    keepPending(at, frames);
  }
  if (stream.covered < stream.run_frames) return;
  joinRun(*stream.run, stream.run->count, out);
  dropPending();
  stream.run = nullptr;
}

}  // namespace

void startFlacStream(int rate, int bits, const std::string& title, const std::string& software) {
  resetFlacStream();
  stream.started = true;
  stream.rate = rate;
  stream.bits = bits;
  stream.title = title;
  stream.software = software;
  startMd5Ahead(bits);
}

bool flacStreaming() { return stream.started; }

bool addFlacSamples(const void* data, std::size_t frames, std::uint64_t total_frames, std::vector<std::uint8_t>& out) {
  if (!stream.headed) {
    stream.total = total_frames;
    appendHeader(out);
  }
  try {
    if (!stream.own.bytes) {
      reserveFlacFrames(stream.own, FLAC_RUN_FRAMES);
      stream.pending.reserve(FLAC_RUN_FRAMES * frameBytes());
    }
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (frames > 0) {
      std::size_t n =
          std::min(frames, stream.run ? stream.run_frames - stream.covered : FLAC_RUN_FRAMES - stream.pending_frames);
      addMd5Ahead(at, n * frameBytes());
      stream.taken += n;
      if (stream.run) {
        takeRunSamples(at, n, out);
      } else {
        keepPending(at, n);
        if (stream.pending_frames == FLAC_RUN_FRAMES && !encodePending(out)) return false;
      }
      at += n * frameBytes();
      frames -= n;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool flacStreamTakesRuns() {
  return stream.started && !stream.run && stream.pending_frames == 0 && stream.taken % FLAC_BLOCK_FRAMES == 0;
}

void expectFlacRun(const FlacFrames& run, std::size_t frames) {
  if (!flacStreamTakesRuns() || run.failed || frames == 0) return;
  stream.run = &run;
  stream.run_frames = frames;
  stream.covered = 0;
}

bool endFlacStream(std::vector<std::uint8_t>& out) {
  if (!stream.headed) appendHeader(out);
  if (stream.run) {
    // Stopped within the run: its complete frames, then the rest encoded here.
    joinRun(*stream.run, stream.covered / FLAC_BLOCK_FRAMES, out);
    stream.run = nullptr;
  }
  bool encoded = true;
  try {
    if (stream.pending_frames > 0 && !stream.own.bytes) reserveFlacFrames(stream.own, FLAC_RUN_FRAMES);
    encoded = encodePending(out);
  } catch (const std::bad_alloc&) {
    encoded = false;
  }
  stream.total = stream.taken;
  stream.digest = finishMd5Ahead();
  stream.ended = true;
  return encoded;
}

std::array<std::uint8_t, FLAC_STREAMINFO_BYTES> flacStreamInfo() {
  std::array<std::uint8_t, FLAC_STREAMINFO_BYTES> info{};
  // A stream of one frame has that frame's size as its block size; the
  // format takes no block size below 16.
  std::uint64_t block = stream.total == 0 || stream.total > FLAC_BLOCK_FRAMES
                            ? FLAC_BLOCK_FRAMES
                            : std::max<std::uint64_t>(stream.total, 16);
  putBigEndian(info.data(), block, 2);
  putBigEndian(info.data() + 2, block, 2);
  putBigEndian(info.data() + 4, stream.ended ? stream.smallest : 0, 3);
  putBigEndian(info.data() + 7, stream.ended ? stream.largest : 0, 3);
  // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of length.
  std::uint64_t packed = static_cast<std::uint64_t>(stream.rate) << 44 | std::uint64_t{1} << 41 |
                         static_cast<std::uint64_t>(stream.bits - 1) << 36 | (stream.total & 0xfffffffffULL);
  putBigEndian(info.data() + 10, packed, 8);
  if (stream.ended) std::memcpy(info.data() + 18, stream.digest.data(), 16);
  return info;
}

void resetFlacStream() {
  resetMd5Ahead();
  stream = Stream{};
}

}  // namespace pelorin
