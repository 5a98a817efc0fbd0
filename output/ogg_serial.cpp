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
constexpr std::uint8_t CONTINUED = 0x01;
constexpr std::uint8_t END_OF_STREAM = 0x04;
constexpr std::uint64_t NO_GRANULE = ~std::uint64_t{0};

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

std::uint64_t granuleOf(const std::uint8_t* page) {
  std::uint64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = granule << 8 | page[GRANULE_AT + i];
  return granule;
}

void setGranule(std::uint8_t* page, std::uint64_t granule) {
  for (int i = 0; i < 8; ++i) page[GRANULE_AT + i] = static_cast<std::uint8_t>(granule >> (8 * i));
}

// Moves the granule position of the stream's last page back by trim, not
// below 0; a position of -1 (no packet ends on the page) stays.
void trimEnd(std::uint8_t* page, std::int64_t trim) {
  if (trim <= 0 || !(page[FLAGS_AT] & END_OF_STREAM)) return;
  std::uint64_t granule = granuleOf(page);
  if (granule == NO_GRANULE) return;
  setGranule(page, granule > static_cast<std::uint64_t>(trim) ? granule - static_cast<std::uint64_t>(trim) : 0);
}

// Where a packet of a page starts: its first lacing value and its first
// byte in the page's body; whole when it also ends on the page.
struct PacketStart {
  std::size_t segment;
  std::size_t byte;
  bool whole;
};

// The packets that start on a page, in order (one that the page only
// finishes, begun on the page before, is none of them).
std::vector<PacketStart> packetStarts(const std::vector<std::uint8_t>& page) {
  std::vector<PacketStart> starts;
  std::size_t segments = page[PAGE_HEADER - 1], byte = 0;
  bool open = (page[FLAGS_AT] & CONTINUED) != 0, own = false;
  for (std::size_t s = 0; s < segments; ++s) {
    if (!open) {
      starts.push_back({s, byte, false});
      own = true;
    }
    std::uint8_t lacing = page[PAGE_HEADER + s];
    open = lacing == 255;
    if (!open && own) starts.back().whole = true;
    byte += lacing;
  }
  return starts;
}

// The stream's last page decodes only its own packets' samples to their
// end, and a decoder takes the end's trim off those alone: when the trim
// reaches back past them, the packets of the page before that reach past
// the end of the audio move onto the last page (the lacing values and the
// bytes are the same, only split elsewhere, and the earlier page's granule
// goes back by their samples). The last page's granule is the one before
// the trim; a layout that cannot be split so stays as it is.
void giveTheEndToTheLastPage(std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& last, std::int64_t trim) {
  if (before.empty() || trim <= 0 || !(last[FLAGS_AT] & END_OF_STREAM)) return;
  std::uint64_t before_at = granuleOf(before.data()), last_at = granuleOf(last.data());
  if (before_at == 0 || before_at == NO_GRANULE || last_at == NO_GRANULE || last_at < before_at) return;
  std::uint64_t on_last = last_at - before_at;
  if (on_last >= static_cast<std::uint64_t>(trim)) return;
  std::uint64_t needed = static_cast<std::uint64_t>(trim) - on_last, moved = 0;
  std::vector<PacketStart> starts = packetStarts(before);
  std::size_t segments = before[PAGE_HEADER - 1], body = PAGE_HEADER + segments;
  std::size_t cut = starts.size();  // the first packet that moves
  // A packet that the last page finishes moves whole, its samples already counted there.
  if (!starts.empty() && !starts.back().whole) --cut;
  while (moved < needed && cut > 0) {
    --cut;
    std::size_t end = cut + 1 < starts.size() ? starts[cut + 1].byte : before.size() - body;
    moved +=
        static_cast<std::uint64_t>(opusPacketSamples(before.data() + body + starts[cut].byte, end - starts[cut].byte));
  }
  if (moved < needed || cut == 0 || moved > before_at) return;
  std::size_t cut_segment = starts[cut].segment, cut_byte = starts[cut].byte;
  std::size_t moved_segments = segments - cut_segment;
  if (moved_segments + last[PAGE_HEADER - 1] > 255) return;

  std::vector<std::uint8_t> new_last(last.begin(), last.begin() + PAGE_HEADER);
  new_last[FLAGS_AT] = static_cast<std::uint8_t>(new_last[FLAGS_AT] & ~CONTINUED);
  new_last[PAGE_HEADER - 1] = static_cast<std::uint8_t>(moved_segments + last[PAGE_HEADER - 1]);
  auto lacing = before.begin() + static_cast<std::ptrdiff_t>(PAGE_HEADER);
  new_last.insert(new_last.end(), lacing + static_cast<std::ptrdiff_t>(cut_segment),
                  lacing + static_cast<std::ptrdiff_t>(segments));
  new_last.insert(new_last.end(), last.begin() + PAGE_HEADER, last.begin() + PAGE_HEADER + last[PAGE_HEADER - 1]);
  new_last.insert(new_last.end(), before.begin() + static_cast<std::ptrdiff_t>(body + cut_byte), before.end());
  new_last.insert(new_last.end(), last.begin() + PAGE_HEADER + last[PAGE_HEADER - 1], last.end());

  std::vector<std::uint8_t> new_before(before.begin(), before.begin() + PAGE_HEADER);
  new_before[PAGE_HEADER - 1] = static_cast<std::uint8_t>(cut_segment);
  new_before.insert(new_before.end(), lacing, lacing + static_cast<std::ptrdiff_t>(cut_segment));
  new_before.insert(new_before.end(), before.begin() + static_cast<std::ptrdiff_t>(body),
                    before.begin() + static_cast<std::ptrdiff_t>(body + cut_byte));
  setGranule(new_before.data(), before_at - moved);
  before = std::move(new_before);
  last = std::move(new_last);
}

// Sets a whole page's serial and checksum and appends it to out.
void putPage(std::vector<std::uint8_t>& page, std::vector<std::uint8_t>& out) {
  if (page.empty()) return;
  putLe32(page.data() + SERIAL_AT, OGG_SERIAL);
  putLe32(page.data() + CHECKSUM_AT, 0);
  putLe32(page.data() + CHECKSUM_AT, oggChecksum(page.data(), page.size()));
  out.insert(out.end(), page.begin(), page.end());
  page.clear();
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
    std::vector<std::uint8_t> next(pages.pending.begin(), pages.pending.begin() + static_cast<std::ptrdiff_t>(page));
    pages.pending.erase(pages.pending.begin(), pages.pending.begin() + static_cast<std::ptrdiff_t>(page));
    giveTheEndToTheLastPage(pages.held, next, pages.end_trim);
    trimEnd(next.data(), pages.end_trim);
    putPage(pages.held, out);
    pages.held = std::move(next);
  }
}

void flushOggBytes(OggPages& pages, std::vector<std::uint8_t>& out) {
  putPage(pages.held, out);
  out.insert(out.end(), pages.pending.begin(), pages.pending.end());
  pages.pending.clear();
}

std::size_t oggBytesKept(const OggPages& pages) { return pages.held.size() + pages.pending.size(); }

int opusPacketSamples(const std::uint8_t* packet, std::size_t len) {
  if (len == 0) return 0;
  // The frame's length by the configuration: SILK 10 to 60 ms, hybrid 10 or
  // 20 ms, CELT 2.5 to 20 ms.
  constexpr int SILK[4] = {480, 960, 1920, 2880};
  int config = packet[0] >> 3;
  int frame = config < 12 ? SILK[config & 3] : config < 16 ? 480 << (config & 1) : 120 << (config & 3);
  int code = packet[0] & 3;
  int frames = code == 0 ? 1 : code < 3 ? 2 : len > 1 ? packet[1] & 0x3f : 0;
  return frame * frames;
}

}  // namespace pelorin
