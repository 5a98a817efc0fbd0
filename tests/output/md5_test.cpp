#include "output/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace pelorin {
namespace {

std::string hex(const std::array<std::uint8_t, 16>& digest) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The test suite of RFC 1321, each message added whole and in pieces of every
// length from 1 to 70 bytes, which cross the 64-byte blocks at every offset.
TEST(Md5, TheDigestsOfRfc1321) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 0; piece <= 70; ++piece) {
      SCOPED_TRACE(testing::Message() << "\"" << c.message << "\" in pieces of " << piece);
      Md5 md5;
      if (piece == 0) {
        addMd5(md5, c.message.data(), c.message.size());
      } else {
        for (std::size_t at = 0; at < c.message.size(); at += piece)
          addMd5(md5, c.message.data() + at, std::min(piece, c.message.size() - at));
      }
      EXPECT_EQ(hex(finishMd5(md5)), c.digest);
    }
  }
}

// A million a's: many blocks, and the length's high bits in the padding.
TEST(Md5, AMillionAs) {
  Md5 md5;
  std::string thousand(1000, 'a');
  for (int i = 0; i < 1000; ++i) addMd5(md5, thousand.data(), thousand.size());
  EXPECT_EQ(hex(finishMd5(md5)), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
}  // namespace pelorin
