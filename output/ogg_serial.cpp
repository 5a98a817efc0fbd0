#include "output/ogg_serial.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace pelorin {

namespace {
constexpr std::size_t PAGE_HEADER = 27;  // up to and with the segment count
constexpr std::size_t SERIAL_AT = 14;
constexpr std::size_t CHECKSUM_AT = 22;
constexpr std::size_t FLAGS_AT = 5;
constexpr std::size_t GRANULE_AT = 6;
constexpr std::uint8_t END_OF_STREAM = 0x04;

constexpr std::array<std::uint32_t, 256> checksumTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> CHECKSUM_TABLE = checksumTable();

void putLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Moves the granule position of the stream's last page back by trim, not
// below 0; a position of -1 (no packet ends on the page) stays.
void trimEnd(std::uint8_t* page, std::int64_t trim) {
  if (trim <= 0 || !(page[FLAGS_AT] & END_OF_STREAM)) return;
  std::uint64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = granule << 8 | page[GRANULE_AT + i];
  if (granule == ~std::uint64_t{0}) return;
  granule = granule > static_cast<std::uint64_t>(trim) ? granule - static_cast<std::uint64_t>(trim) : 0;
  for (int i = 0; i < 8; ++i) page[GRANULE_AT + i] = static_cast<std::uint8_t>(granule >> (8 * i));
}

// The length of the page that starts the bytes, 0 while it is not yet known
// to be whole; SIZE_MAX when they start no page.
std::size_t wholePage(const std::vector<std::uint8_t>& bytes) {
  std::size_t have = std::min<std::size_t>(bytes.size(), 4);
  if (std::memcmp(bytes.data(), "OggS", have) != 0) return SIZE_MAX;
  if (bytes.size() < PAGE_HEADER) return 0;
  std::size_t segments = bytes[PAGE_HEADER - 1];
  if (bytes.size() < PAGE_HEADER + segments) return 0;
  std::size_t len = PAGE_HEADER + segments;
  for (std::size_t s = 0; s < segments; ++s) len += bytes[PAGE_HEADER + s];
  return bytes.size() < len ? 0 : len;
}
}  // namespace

std::uint32_t oggChecksum(const std::uint8_t* bytes, std::size_t len) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < len; ++i) crc = (crc << 8) ^ CHECKSUM_TABLE[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

void addOggBytes(OggPages& pages, const void* data, std::size_t len, std::vector<std::uint8_t>& out) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  pages.pending.insert(pages.pending.end(), at, at + len);
  while (!pages.pending.empty()) {
    std::size_t page = wholePage(pages.pending);
    if (page == 0) return;
    if (page == SIZE_MAX) {
      // No page: the bytes go on as they are, up to where one might start.
      flushOggBytes(pages, out);
      return;
    }
    std::uint8_t* p = pages.pending.data();
    trimEnd(p, pages.end_trim);
    putLe32(p + SERIAL_AT, OGG_SERIAL);
    putLe32(p + CHECKSUM_AT, 0);
    putLe32(p + CHECKSUM_AT, oggChecksum(p, page));
    out.insert(out.end(), p, p + page);
    pages.pending.erase(pages.pending.begin(), pages.pending.begin() + static_cast<std::ptrdiff_t>(page));
  }
}

void flushOggBytes(OggPages& pages, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), pages.pending.begin(), pages.pending.end());
  pages.pending.clear();
}

}  // namespace pelorin
