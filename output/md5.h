// The MD5 digest (RFC 1321), which a FLAC stream states of its samples so
// that a decoder can check what it made of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelorin {

struct Md5 {
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint64_t length = 0;       // bytes taken
  std::uint8_t pending[64] = {};  // the bytes of a 64-byte block not yet whole
};

// Adds len bytes to the digest.
void addMd5(Md5& md5, const void* data, std::size_t len);

// The digest of everything added; md5 is spent afterwards.
std::array<std::uint8_t, 16> finishMd5(Md5& md5);

}  // namespace pelorin
