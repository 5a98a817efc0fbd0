// Ogg pages with a fixed stream serial number. The encoding library draws a
// random serial for every Ogg stream it starts, so that two runs of the same
// command would differ in those four bytes of every page and its checksum;
// a file of one stream may carry any serial, and a fixed one keeps the output
// the same, byte for byte, from run to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// The serial every Ogg stream Pelorin writes carries: "plrn".
constexpr std::uint32_t OGG_SERIAL = 0x6e726c70;

// Collects the bytes of an Ogg stream as they come, in any pieces, and hands
// on each whole page with its serial set and its checksum made anew. Bytes
// that are no Ogg page pass through as they are.
struct OggPages {
  std::vector<std::uint8_t> pending;  // bytes of a page not yet whole
  // The last whole page, kept back until the next shows whether that one
  // ends the stream: the end's packets may have to move onto it.
  std::vector<std::uint8_t> held;
  // Opus: taken from the granule position of the page that ends the stream:
  // the samples after the end of the audio that the encoder was given only
  // to finish it, which decoders then leave out. Decoders take them off the
  // last page's own packets only, so that page is given every packet that
  // reaches past the end, from the page before it.
  std::int64_t end_trim = 0;
};

// Adds len bytes; appends to out every whole page (and every byte that
// starts no page) that is ready.
void addOggBytes(OggPages& pages, const void* data, std::size_t len, std::vector<std::uint8_t>& out);

// Appends whatever is held and pending to out as it stands, and empties both.
void flushOggBytes(OggPages& pages, std::vector<std::uint8_t>& out);

// The bytes added and not yet handed on.
std::size_t oggBytesKept(const OggPages& pages);

// The samples at 48000 Hz that an Opus packet of len bytes decodes to, from
// its table-of-contents byte; 0 for an empty or malformed one.
int opusPacketSamples(const std::uint8_t* packet, std::size_t len);

// The Ogg checksum of len bytes (CRC-32, polynomial 0x04c11db7, unreflected,
// from 0), as it stands in a page whose own checksum field holds zeros.
std::uint32_t oggChecksum(const std::uint8_t* bytes, std::size_t len);

}  // namespace pelorin
