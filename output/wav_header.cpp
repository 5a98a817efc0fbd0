#include "output/wav_header.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/settings.h"
#include "output/sink.h"

namespace pelorin {

namespace {
constexpr long long WAV_SIZE_MAX = 0xFFFFFFFFLL;

void put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}
}  // namespace

void buildWavHeader(std::uint8_t header[WAV_HEADER_SIZE], long long data_bytes, int rate, int bps) {
  // A stream of unknown length carries the largest sizes; readers then read to the end.
  bool unknown = data_bytes <= 0;
  std::uint32_t riff = unknown ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes + 36);
  std::uint32_t data = unknown ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes);
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, riff);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  put32(header + 16, 16);
  put16(header + 20, 1);
  put16(header + 22, 2);
  put32(header + 24, static_cast<std::uint32_t>(rate));
  put32(header + 28, static_cast<std::uint32_t>(bps * rate));
  put16(header + 32, static_cast<std::uint32_t>(bps));
  put16(header + 34, static_cast<std::uint32_t>(4 * bps));
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, data);
}

void writeWAV() {
  if (byte_count + 36 > WAV_SIZE_MAX)
    error("WAV output too long for the 4 GB size limit of the WAV header; use raw output or a shorter length");
  emptyOutputFile();
  std::uint8_t header[WAV_HEADER_SIZE];
  buildWavHeader(header, byte_count, out_rate, out_bps);
  writeOut(header, WAV_HEADER_SIZE);
  if (out_mode == 1 && std::endian::native == std::endian::big) out_mode = 2;
  if (!opt_Q)
    std::fprintf(stderr, "Outputting %d-bit WAV data at %d Hz, file size %lld bytes\n", out_mode == 0 ? 8 : 16,
                 out_rate, byte_count + WAV_HEADER_SIZE);
}

}  // namespace pelorin
