#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// Splits at every line feed and carriage return, keeping the pieces between.
std::vector<std::string> screenPieces(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '\n' || c == '\r')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

// At 2000 times real speed each block moves the clock on by about three
// minutes, so the first blocks cross the midpoint and then A's long period.
TEST(PlaybackDisplay, PeriodsScrollAboveTheStatusLine) {
  RunResult r = runPelorin({"-S", "-E", "-q", "2000", "-o", "out.raw", fixture("tl-worked.seq")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string start =
      "Outputting 16-bit raw audio data at 44100 Hz with 4096-sample blocks, 92 ms per block\n"
      "\n"
      "* 10:00:00 200.00+10.00/0.00 \n"
      "  10:00:30 200.00+10.00/20.00\n"
      "  10:00:00 200.00+10.00/0.00\r"
      "                            \r"  // blanks over the status line before the next display
      "* 10:00:30 200.00+10.00/20.00\n"
      "  19:59:30  ::               \n"
      "  10:03:04 200.00+10.00/0.00\r"  // shown before the channels follow the new period
      "  10:06:08 200.00+10.00/20.00\r";
  ASSERT_EQ(r.err.substr(0, start.size()), start);
  // From then on only the status line is rewritten, until the end at 20:00.
  std::string rest = r.err.substr(start.size());
  EXPECT_EQ(rest.find('\n'), std::string::npos);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), '\r');
  std::vector<std::string> statuses = screenPieces(rest);
  statuses.pop_back();
  for (const std::string& s : statuses) {
    ASSERT_EQ(s.size(), 29u) << s;
    EXPECT_EQ(s.substr(10), " 200.00+10.00/20.00");
  }
  EXPECT_EQ(statuses.back().substr(0, 5), "  19:");
}

TEST(PlaybackDisplay, QuietModeKeepsStandardErrorEmpty) {
  RunResult r = runPelorin({"-Q", "-S", "-E", "-q", "2000", "-o", "out.raw", fixture("tl-worked.seq")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(PlaybackDisplay, OverlongLinesAreCutTo4095Characters) {
  RunResult r = runPelorin({"-S", "-L", "0:0:1", "-o", "out.raw", fixture("tl-huge.seq")});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> pieces = screenPieces(r.err);
  std::size_t cut = 0;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), 4095u);
    if (piece.size() == 4095) ++cut;
  }
  EXPECT_EQ(cut, 3u);  // the two display lines and the status line
  EXPECT_EQ(r.err.back(), '\r');
}

}  // namespace
}  // namespace pelorin::e2e
