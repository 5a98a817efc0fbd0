#include "output/ogg_serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Opus packets by their table-of-contents byte: CELT fullband of 20 ms and
// of 10 ms, the rest of the packet its own number, so that each is told apart.
Bytes packet(int samples, std::size_t len, std::uint8_t mark) {
  Bytes p(len, mark);
  p[0] = samples == 960 ? 0xF8 : 0xF0;
  return p;
}

// One page: the bytes that finish a packet begun on the page before (then
// it is continued), whole packets, and the first bytes of a packet that the
// next page finishes (a multiple of 255).
struct PageSpec {
  std::uint8_t flags;
  std::uint64_t granule;
  std::vector<Bytes> packets;
  Bytes head = {};
  Bytes open = {};
};

void lace(const Bytes& p, bool ends, Bytes& lacing, Bytes& body) {
  std::size_t left = p.size();
  for (; left >= 255; left -= 255) lacing.push_back(255);
  if (ends) lacing.push_back(static_cast<std::uint8_t>(left));
  body.insert(body.end(), p.begin(), p.end());
}

Bytes makePage(const PageSpec& spec, std::uint32_t sequence) {
  Bytes lacing, body;
  if (!spec.head.empty()) lace(spec.head, true, lacing, body);
  for (const Bytes& p : spec.packets) lace(p, true, lacing, body);
  if (!spec.open.empty()) lace(spec.open, false, lacing, body);
  Bytes page = {'O', 'g', 'g', 'S', 0, static_cast<std::uint8_t>(spec.flags | (spec.head.empty() ? 0 : 1))};
  for (int i = 0; i < 8; ++i) page.push_back(static_cast<std::uint8_t>(spec.granule >> (8 * i)));
  for (int i = 0; i < 4; ++i) page.push_back(0x11);  // a serial to be replaced
  for (int i = 0; i < 4; ++i) page.push_back(static_cast<std::uint8_t>(sequence >> (8 * i)));
  for (int i = 0; i < 4; ++i) page.push_back(0);
  page.push_back(static_cast<std::uint8_t>(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), body.begin(), body.end());
  return page;
}

// A page as read back: its granule, its flags, the packets it finishes
// (with the bytes of one begun before), and whether its checksum and serial
// are right.
struct ReadPage {
  std::uint8_t flags;
  std::uint64_t granule;
  std::vector<Bytes> finished;
  bool sound;
};

std::vector<ReadPage> readPages(const Bytes& stream) {
  std::vector<ReadPage> pages;
  Bytes open;
  for (std::size_t at = 0; at + 27 <= stream.size();) {
    ReadPage page{stream[at + 5], 0, {}, true};
    for (int i = 7; i >= 0; --i) page.granule = page.granule << 8 | stream[at + 6 + static_cast<std::size_t>(i)];
    std::size_t segments = stream[at + 26], body = at + 27 + segments, len = 27 + segments;
    for (std::size_t s = 0; s < segments; ++s) len += stream[at + 27 + s];
    Bytes copy(stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() + static_cast<std::ptrdiff_t>(at + len));
    std::uint32_t checksum = copy[22] | copy[23] << 8 | copy[24] << 16 | static_cast<std::uint32_t>(copy[25]) << 24;
    std::uint32_t serial = copy[14] | copy[15] << 8 | copy[16] << 16 | static_cast<std::uint32_t>(copy[17]) << 24;
    for (std::size_t i = 22; i < 26; ++i) copy[i] = 0;
    page.sound = checksum == oggChecksum(copy.data(), copy.size()) && serial == OGG_SERIAL;
    EXPECT_EQ((page.flags & 1) != 0, !open.empty()) << "the continued flag";
    for (std::size_t s = 0; s < segments; ++s) {
      std::uint8_t l = stream[at + 27 + s];
      open.insert(open.end(), stream.begin() + static_cast<std::ptrdiff_t>(body),
                  stream.begin() + static_cast<std::ptrdiff_t>(body + l));
      body += l;
      if (l < 255) page.finished.push_back(std::move(open)), open.clear();
    }
    pages.push_back(std::move(page));
    at += len;
  }
  return pages;
}

// Runs the pages through in pieces of 7 bytes (a page is seldom whole in one
// write), the end's trim set as the encoder sets it before its last frames.
Bytes passThrough(const std::vector<PageSpec>& specs, std::int64_t trim) {
  Bytes in;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    Bytes page = makePage(specs[i], static_cast<std::uint32_t>(i));
    in.insert(in.end(), page.begin(), page.end());
  }
  OggPages pages;
  pages.end_trim = trim;
  Bytes out;
  for (std::size_t at = 0; at < in.size(); at += 7)
    addOggBytes(pages, in.data() + at, std::min<std::size_t>(7, in.size() - at), out);
  flushOggBytes(pages, out);
  return out;
}

// The packets of the stream, whole, in order.
std::vector<Bytes> packetsOf(const std::vector<PageSpec>& specs) {
  std::vector<Bytes> all;
  Bytes open;
  for (const PageSpec& s : specs) {
    if (!s.head.empty()) {
      open.insert(open.end(), s.head.begin(), s.head.end());
      all.push_back(open);
    }
    all.insert(all.end(), s.packets.begin(), s.packets.end());
    open = s.open;
  }
  return all;
}

// The head pages of an Opus stream (granule 0), then audio pages of packets
// of 20 ms whose granules count from a pre-skip of 312, the last page ending
// the stream with a packet of 10 ms (the encoder's closing one) and what
// the case puts before it. The end's trim reaches back past the last page's
// own packets in some cases: a decoder trims only the last page's packets,
// so those that reach past the end move onto it. Every packet comes out in
// order with its bytes, every page has its serial and checksum, granules
// never go back, each page's granule counts its packets' samples, the last
// page's is the end of the audio, and the last page's packets hold the trim.
TEST(OggPages, TheLastPageHoldsEveryPacketPastTheEnd) {
  struct Case {
    const char* what;
    int before;  // packets of 20 ms on the page before the last
    bool open;   // the page before ends inside a packet that the last page finishes
    int last;    // packets of 20 ms on the last page, before its 10 ms one
    std::int64_t trim;
    std::size_t moved;  // packets that move onto the last page
  } cases[] = {
      {"the trim within the last page", 50, false, 2, 1128, 0},
      {"the trim one packet past it", 5, false, 0, 762, 1},
      {"two packets past it", 5, false, 0, 1500, 2},
      {"exactly the last page's samples", 5, false, 0, 480, 0},
      {"past a packet that spans the pages", 5, true, 0, 1500, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PageSpec> specs = {
        {0x02, 0, {Bytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'}}},
        {0x00, 0, {Bytes{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'}}},
    };
    std::uint64_t granule = 312 + 48000;
    specs.push_back({0x00, granule, {}});
    for (int i = 0; i < 50; ++i) specs.back().packets.push_back(packet(960, 200, static_cast<std::uint8_t>(i)));
    PageSpec before{0x00, 0, {}};
    for (int i = 0; i < c.before; ++i) before.packets.push_back(packet(960, 300, static_cast<std::uint8_t>(60 + i)));
    PageSpec last{0x04, 0, {}};
    if (c.open) {
      // A packet of 600 bytes, 510 of them on the page before.
      Bytes spanning = packet(960, 600, 0x77);
      before.open.assign(spanning.begin(), spanning.begin() + 510);
      last.head.assign(spanning.begin() + 510, spanning.end());
    }
    for (int i = 0; i < c.last; ++i) last.packets.push_back(packet(960, 300, static_cast<std::uint8_t>(120 + i)));
    last.packets.push_back(packet(480, 100, 0x99));
    before.granule = granule + 960 * static_cast<std::uint64_t>(c.before);
    last.granule = before.granule + 960 * static_cast<std::uint64_t>(c.last + c.open) + 480;
    specs.push_back(before);
    specs.push_back(last);
    std::size_t on_last = last.packets.size() + c.open;
    std::vector<ReadPage> read = readPages(passThrough(specs, c.trim));
    ASSERT_EQ(read.size(), specs.size());
    std::vector<Bytes> got;
    std::uint64_t counted = 312;
    for (std::size_t i = 0; i < read.size(); ++i) {
      const ReadPage& p = read[i];
      EXPECT_TRUE(p.sound) << "page " << i;
      got.insert(got.end(), p.finished.begin(), p.finished.end());
      if (i < 2) continue;
      for (const Bytes& f : p.finished) counted += static_cast<std::uint64_t>(opusPacketSamples(f.data(), f.size()));
      if (i + 1 < read.size()) {
        EXPECT_EQ(p.granule, counted) << "page " << i;
      }
    }
    EXPECT_EQ(got, packetsOf(specs));
    EXPECT_EQ(read.back().granule, counted - static_cast<std::uint64_t>(c.trim)) << "the end of the audio";
    EXPECT_LE(read[read.size() - 2].granule, read.back().granule) << "a granule went back";
    EXPECT_EQ(read.back().finished.size(), on_last + c.moved);
    EXPECT_FALSE(read.back().flags & 0x01) << "the last page starts at a packet";
  }
}

}  // namespace
}  // namespace pelorin
