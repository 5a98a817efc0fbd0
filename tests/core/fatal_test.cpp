/*
 * Checks how a run ends and what the allocators hand back. Each ending case runs a lambda that
 * calls error or finish, catches the Exit it throws, and compares the status and captured standard
 * error text as one pair.
 */
#include "core/fatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace pelorin {
namespace {

// Runs body and returns the status it ended with and what it wrote to standard error.
template <typename Body>
std::pair<int, std::string> ending(Body body) {
  // Remains -1 when body returns without throwing; no case expects that status, so a missing Exit
  // fails the comparison.
  int status = -1;
  testing::internal::CaptureStderr();
  try {
    body();
  } catch (const Exit& end) {
    status = end.status;
  }
  // Taking the text also ends the capture, which must happen before the next call, since gtest
  // allows one stderr capture at a time.
  return {status, testing::internal::GetCapturedStderr()};
}

TEST(Fatal, ErrorFillsItsPlaceholdersAndAddsOneNewline) {
  EXPECT_EQ(ending([] { error("Name \"%s\" not defined, line %d:\n  %s", "x", 12, "00:00 x"); }),
            std::make_pair(1, std::string("Name \"x\" not defined, line 12:\n  00:00 x\n")));
  // A percent sign inside an argument is printed as it is, and an argument's own newline does not
  // replace the added one.
  EXPECT_EQ(ending([] { error("%s", "100% literal\n"); }), std::make_pair(1, std::string("100% literal\n\n")));
  EXPECT_EQ(ending([] { error("%s", ""); }), std::make_pair(1, std::string("\n")));
}

TEST(Fatal, FinishEndsSilentlyWithItsStatus) {
  EXPECT_EQ(ending([] { finish(0); }), std::make_pair(0, std::string()));
  EXPECT_EQ(ending([] { finish(1); }), std::make_pair(1, std::string()));
}

TEST(Fatal, AllocatorsGiveZeroedBlocksAndOwnedCopies) {
  auto* block = static_cast<unsigned char*>(CAlloc(4096));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  std::free(block);
  const char text[] = "alpha: 200+10/20";
  char* copy = StrDup(text);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  std::free(copy);
}

}  // namespace
}  // namespace pelorin
