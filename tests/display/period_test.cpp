/*
 * Checks the two-line listing of the current period, comparing the whole text, padding included.
 * The fixture builds a ring of two periods, and the tests edit the start and end voices of the one
 * that the global per points to. The listing goes to a temporary file and is read back as a
 * string. Its first line carries the period's own time, its second the time of the next period in
 * the ring.
 */
#include "display/period.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "tests/support/reset.h"
#include "timeline/ring.h"

namespace pelorin {
namespace {

// Amplitudes count 4096 as 100 %, so 20 * PERCENT is 819.2 and prints as 20.00.
constexpr double PERCENT = 40.96;
constexpr int S = 1000, M = 60 * S, H = 60 * M;

std::string displayText() {
  std::FILE* fp = std::tmpfile();
  dispCurrPer(fp);
  std::string text;
  std::rewind(fp);
  for (int c; (c = std::fgetc(fp)) != EOF;) text += static_cast<char>(c);
  std::fclose(fp);
  return text;
}

class PeriodDisplay : public testing::Test {
 protected:
  void SetUp() override {
    resetState();
    Period* first = appendPeriod();
    Period* second = appendPeriod();
    first->time = 9 * H + 59 * M + 30 * S;
    second->time = 10 * H;
  }
  void TearDown() override { resetState(); }
};

TEST_F(PeriodDisplay, ColumnsLineUpAndUnchangedVoicesAreMarked) {
  per->start[0] = {VOICE_BINAURAL, 20 * PERCENT, 200, 10};
  per->end[0] = {VOICE_BINAURAL, 0, 200, 10};
  per->start[1] = per->end[1] = {VOICE_PINK, 30 * PERCENT, 0, 0};
  EXPECT_EQ(displayText(),
            "* 09:59:30 200.00+10.00/20.00 pink/30.00\n"
            "  10:00:00 200.00+10.00/0.00   ::       \n");
}

TEST_F(PeriodDisplay, OffVoicesAreDashesOnBothLines) {
  per->start[1] = per->end[1] = {VOICE_BELL, 10 * PERCENT, 500, 0};
  per->start[2] = {VOICE_BINAURAL, 10 * PERCENT, 100, 4};
  // Slot 2 changes its type, so its end is written out instead of marked with "::"; slot 0, off at
  // both ends, gets a dash on each line.
  per->end[2] = {VOICE_PINK, 20 * PERCENT, 0, 0};
  EXPECT_EQ(displayText(),
            "* 09:59:30 - bell+500.00/10.00 100.00+4.00/10.00\n"
            "  10:00:00 -  ::               pink/20.00       \n");
}

TEST_F(PeriodDisplay, OnlyTheStartVoicesDecideTheColumns) {
  for (int i = 0; i < 3; ++i) per->start[i] = per->end[i] = {VOICE_PINK, 10 * PERCENT, 0, 0};
  // Slot 5 sounds only at the end, so it adds no column after slot 2, the last one on at the
  // start.
  per->end[5] = {VOICE_PINK, 10 * PERCENT, 0, 0};
  EXPECT_EQ(displayText(),
            "* 09:59:30 pink/10.00 pink/10.00 pink/10.00\n"
            "  10:00:00  ::         ::         ::       \n");
  // With every start voice off, one column is still printed for slot 0, its dash padded to the ten
  // characters of pink/10.00.
  for (Voice& v : per->start) v = Voice{};
  EXPECT_EQ(displayText(),
            "* 09:59:30 -         \n"
            "  10:00:00 pink/10.00\n");
}

TEST_F(PeriodDisplay, ARingOfOneShowsItsOwnTimeTwice) {
  removePeriod(per->next);
  per->start[0] = per->end[0] = {VOICE_BINAURAL, 4096, 300, -7.5};
  EXPECT_EQ(displayText(),
            "* 09:59:30 300.00-7.50/100.00\n"
            "  09:59:30  ::               \n");
}

TEST_F(PeriodDisplay, QuietModePrintsNothing) {
  opt_Q = 1;
  EXPECT_EQ(displayText(), "");
}

TEST_F(PeriodDisplay, OverlongLinesAreCutTo4095Characters) {
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    // DBL_MAX prints as 309 digits and two decimals, so one such voice takes 937 characters and
    // five already pass the limit.
    per->start[i] = {VOICE_BINAURAL, -DBL_MAX, DBL_MAX, DBL_MAX};
    per->end[i] = {VOICE_PINK, 1e300, 0, 0};
  }
  std::string text = displayText();
  ASSERT_EQ(text.size(), 2u * 4096);
  EXPECT_EQ(text.substr(0, 16), "* 09:59:30 17976");
  EXPECT_EQ(text[4095], '\n');
  EXPECT_EQ(text.substr(4096, 17), "  10:00:00 pink/2");
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace pelorin
