#include "plot/day.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/fatal.h"
#include "core/records.h"
#include "sequence/source.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

constexpr int M = 60000;
constexpr int H = 3600000;

// Reads text as a sequence file and builds its final timeline.
std::vector<const Period*> timelineOf(const std::string& text) {
  resetState();
  std::FILE* stream = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::rewind(stream);
  try {
    readSeqFrom(stream);
  } catch (const Exit& end) {
    ADD_FAILURE() << "the sequence ended the run with status " << end.status;
  }
  return periodsInDayOrder();
}

const char TWO_TONES[] = "a: 200+10/20\nb: 100+4/40\n10:00 a\n20:00 b\n";

// The pieces cover the picture's day without gap or overlap, and the period
// that runs across the origin is cut there with matching weights.
TEST(PlotDay, PiecesCoverTheDayFromAnyOrigin) {
  for (int origin : {0, 10 * H, 12 * H, 20 * H + 15 * M}) {
    SCOPED_TRACE(origin);
    std::vector<const Period*> periods = timelineOf(TWO_TONES);
    ASSERT_EQ(periods.size(), 6u);
    std::vector<DayPiece> pieces = dayPieces(periods, origin);
    ASSERT_EQ(pieces.size(), origin == 10 * H ? 6u : 7u);  // 10:00 is a period boundary
    EXPECT_EQ(pieces.front().t0, 0);
    EXPECT_EQ(pieces.back().t1, DAY_MS);
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) EXPECT_EQ(pieces[k].t1, pieces[k + 1].t0);
    for (const DayPiece& piece : pieces) {
      // Each piece's weights match its place in its period.
      int length = periodLength(piece.period);
      int start = sinceOrigin(piece.period->time, origin);
      EXPECT_NEAR(piece.r0, static_cast<double>((piece.t0 - start + DAY_MS) % DAY_MS) / length, 1e-12);
      EXPECT_NEAR(piece.r1, piece.r0 + static_cast<double>(piece.t1 - piece.t0) / length, 1e-12);
    }
  }
}

TEST(PlotDay, AmplitudeFollowsTheTransitions) {
  std::vector<const Period*> periods = timelineOf(TWO_TONES);
  // From 09:59:30: b fades out, then a fades in from the midpoint at 10:00.
  ASSERT_EQ(periods[0]->time, 9 * H + 59 * M + 30000);
  EXPECT_DOUBLE_EQ(ampAt(periods[0], 0, 0.0), 40.0);
  EXPECT_DOUBLE_EQ(ampAt(periods[0], 0, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(ampAt(periods[1], 0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(ampAt(periods[1], 0, 0.5), 10.0);
  EXPECT_DOUBLE_EQ(ampAt(periods[2], 0, 0.25), 20.0);
  EXPECT_DOUBLE_EQ(ampAt(periods[2], 1, 0.25), 0.0);  // an empty slot
  bool dips[VOICE_SLOTS];
  EXPECT_TRUE(isMidpoint(periods[1], dips));
  EXPECT_TRUE(dips[0]);
  EXPECT_FALSE(dips[1]);
  EXPECT_FALSE(isMidpoint(periods[2], dips));
  EXPECT_TRUE(isSteady(periods[2]));
  EXPECT_FALSE(isSteady(periods[0]));
}

TEST(PlotDay, OriginIsTheHourBeforeTheSoundBegins) {
  struct Case {
    const char* text;
    int origin;
  } cases[] = {
      // After the long silence the sound rises at the 21:00 midpoint.
      {"a: 200+10/20\noff: -\n21:00 a\n22:00 off\n", 20 * H},
      {"a: 200+10/20\noff: -\n23:30 a\n01:00 off\n", 23 * H},
      // Sound all day, or none: the hour before the first time line.
      {TWO_TONES, 9 * H},
      {"off: -\n09:30 off\n", 9 * H},
      {"a: 200+10/20\nb: 100+4/40\n00:00 a\n12:00 b\n", 23 * H},
      // A silence of ten minutes: the whole hour would reach back into the
      // sound, so the picture starts within the silence.
      {"a: 200+10/20\noff: -\n08:20 a\n08:10 off\n", 8 * H + 17 * M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<const Period*> periods = timelineOf(c.text);
    EXPECT_EQ(pictureOrigin(periods, bellStrikes(periods)), c.origin);
  }
}

TEST(PlotDay, BellsStrikeAtPeriodStartsOnlyInARingOfSeveral) {
  std::vector<const Period*> periods = timelineOf("a: 200+10/20 bell500/30\nb: 100+4/40\n10:00 a\n20:00 b\n");
  std::vector<BellStrike> strikes = bellStrikes(periods);
  ASSERT_EQ(strikes.size(), 1u);
  EXPECT_EQ(strikes[0].slot, 1);
  EXPECT_EQ(strikes[0].time, 10 * H);  // the midpoint of the transition into a
  EXPECT_DOUBLE_EQ(strikes[0].amp, 30.0);
  EXPECT_DOUBLE_EQ(strikes[0].carrier, 500.0);
  EXPECT_TRUE(bellStrikes(timelineOf("a: 200+10/20 bell500/30\n10:00 a\n")).empty());
}

}  // namespace
}  // namespace pelorin
