/*
 * Runs pelorin on fixtures, on sequences fed through standard input and on tone-sets given as
 * arguments, and compares the listing of the day with the expected text. The Listing tests check
 * how periods, transitions and columns are printed; the DayCheck tests check which orders of times
 * are accepted and which are refused with a list of intervals. Where the clock matters, it is
 * frozen through the options that feeding builds. Most expectations cover status, output and error
 * text together, so a stray message fails a case as surely as a wrong time.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// Builds the options for a run that reads input from stdin, which the tests select with "-" as the
// file name. The clock is given as date and time, with optional milliseconds; cases that do not
// depend on the time leave it empty.
RunOptions feeding(const std::string& input, const std::string& clock = "") {
  RunOptions options;
  options.input = input;
  options.frozen_at = clock;
  return options;
}

// The whole -D listing of each fixture, byte for byte: times, columns, marks
// and the final empty line.
TEST(Listing, FixturesListTheirWholeDay) {
  // Lines come in pairs: "* " gives a period's start and the tones there, the line below its end,
  // with "::" where a slot has nothing new to show. Each column is padded to the wider of the two,
  // so blanks at a line's end count. A change is spread over two periods that meet at a midpoint:
  // in noise-beds.seq brown goes from 40 through 35 to 30 while white goes from 0 through 2.5 to
  // 5. The last end is the first start again, since the day is a ring.
  struct Case {
    const char* fixture;
    const char* listing;
  } cases[] = {
      {"tl-worked.seq",
       "* 09:59:30 300.00+10.00/20.00\n"
       "  10:00:00 300.00+10.00/0.00 \n"
       "* 10:00:00 200.00+10.00/0.00 \n"
       "  10:00:30 200.00+10.00/20.00\n"
       "* 10:00:30 200.00+10.00/20.00\n"
       "  19:59:30  ::               \n"
       "* 19:59:30 200.00+10.00/20.00\n"
       "  20:00:00 200.00+10.00/0.00 \n"
       "* 20:00:00 300.00+10.00/0.00 \n"
       "  20:00:30 300.00+10.00/20.00\n"
       "* 20:00:30 300.00+10.00/20.00\n"
       "  09:59:30  ::               \n"
       "\n"},
      {"noise-beds.seq",
       "* 00:00:40 brown/30.00 white/5.00 200.00+10.00/10.00\n"
       "  00:00:55 brown/22.50 white/0.00 200.00+10.00/0.00 \n"
       "* 00:00:55 brown/22.50 pink/0.00  150.00+4.00/0.00  bell+400.00/10.00\n"
       "  00:01:10 brown/15.00 pink/10.00 150.00+4.00/10.00  ::              \n"
       "* 00:01:10 brown/15.00 pink/10.00 150.00+4.00/10.00\n"
       "  00:01:35 brown/0.00  pink/5.00   ::              \n"
       "* 00:01:35 white/0.00  pink/5.00 150.00+4.00/10.00\n"
       "  00:02:00 white/20.00 pink/0.00  ::              \n"
       "* 00:02:00 white/20.00 - 150.00+4.00/10.00\n"
       "  00:02:10  ::         -  ::              \n"
       "* 00:02:10 white/20.00 - 150.00+4.00/10.00\n"
       "  00:02:40 white/0.00  - 150.00+4.00/0.00 \n"
       "* 00:02:40 brown/0.00  white/0.00\n"
       "  00:03:10 brown/40.00  ::       \n"
       "* 00:03:10 brown/40.00 white/0.00\n"
       "  00:03:30  ::          ::       \n"
       "* 00:03:30 brown/40.00 white/0.00\n"
       "  00:04:00 brown/35.00 white/2.50\n"
       "* 00:04:00 brown/35.00 white/2.50 200.00+10.00/0.00 \n"
       "  00:04:30 brown/30.00 white/5.00 200.00+10.00/10.00\n"
       "* 00:04:30 brown/30.00 white/5.00 200.00+10.00/10.00\n"
       "  00:00:40  ::          ::         ::               \n"
       "\n"},
      {"tl-single.seq",
       "* 10:00:00 200.00+10.00/20.00 - pink/30.00\n"
       "  10:00:00  ::                -  ::       \n"
       "\n"},
      {"tl-same.seq",
       "* 20:00:30 200.00+10.00/20.00 pink/30.00\n"
       "  20:00:30  ::                 ::       \n"
       "\n"},
      {"tl-short.seq",
       "* 07:59:30 400.00+10.00/20.00\n"
       "  08:00:00 400.00+10.00/0.00 \n"
       "* 08:00:00 200.00+10.00/0.00 \n"
       "  08:00:30 200.00+10.00/20.00\n"
       "* 08:00:30 200.00+10.00/20.00\n"
       "  11:59:30  ::               \n"
       "* 11:59:30 200.00+10.00/20.00\n"
       "  12:00:00 200.00+10.00/0.00 \n"
       "* 12:00:00 300.00+10.00/0.00 \n"
       "  12:00:30 300.00+10.00/20.00\n"
       "* 12:00:30 300.00+10.00/20.00\n"
       "  12:01:00 300.00+10.00/0.00 \n"
       "* 12:01:00 400.00+10.00/0.00 \n"
       "  12:01:30 400.00+10.00/20.00\n"
       "* 12:01:30 400.00+10.00/20.00\n"
       "  07:59:30  ::               \n"
       "\n"},
      {"tl-slide.seq",
       "* 09:59:30 300.00-5.00/40.00\n"
       "  09:59:45 300.00-5.00/0.00 \n"
       "* 09:59:45 200.00+10.00/0.00  pink/0.00 \n"
       "  10:00:00 200.00+10.00/20.00 pink/30.00\n"
       "* 10:00:00 200.00+10.00/20.00 pink/30.00\n"
       "  12:00:00 300.00-5.00/40.00  pink/0.00 \n"
       "* 12:00:00 300.00-5.00/40.00\n"
       "  09:59:30  ::              \n"
       "\n"},
      {"tl-silence.seq",
       "* 09:59:30 200.00+10.00/20.00\n"
       "  10:00:00 200.00+10.00/0.00 \n"
       "* 10:00:00 200.00+10.00/0.00 \n"
       "  10:00:30 200.00+10.00/20.00\n"
       "* 10:00:30 200.00+10.00/20.00\n"
       "  19:59:30  ::               \n"
       "* 19:59:30 200.00+10.00/20.00\n"
       "  20:00:00 200.00+10.00/0.00 \n"
       "* 20:00:00 200.00+10.00/0.00 \n"
       "  20:00:30 200.00+10.00/20.00\n"
       "* 20:00:30 200.00+10.00/20.00\n"
       "  09:59:30  ::               \n"
       "\n"},
      {"tl-bells.seq",
       "* 09:59:30 300.00+10.00/20.00\n"
       "  10:00:00 300.00+10.00/0.00 \n"
       "* 10:00:00 200.00+10.00/0.00  bell+500.00/10.00\n"
       "  10:00:30 200.00+10.00/20.00  ::              \n"
       "* 10:00:30 200.00+10.00/20.00\n"
       "  19:59:30  ::               \n"
       "* 19:59:30 200.00+10.00/20.00\n"
       "  20:00:00 200.00+10.00/0.00 \n"
       "* 20:00:00 300.00+10.00/0.00  - bell+800.00/15.00\n"
       "  20:00:30 300.00+10.00/20.00 -  ::              \n"
       "* 20:00:30 300.00+10.00/20.00\n"
       "  09:59:30  ::               \n"
       "\n"},
      {"tl-bell-slide.seq",
       "* 09:59:30 300.00+10.00/20.00\n"
       "  09:59:45 300.00+10.00/0.00 \n"
       "* 09:59:45 200.00+10.00/0.00  bell+500.00/10.00\n"
       "  10:00:00 200.00+10.00/20.00  ::              \n"
       "* 10:00:00 200.00+10.00/20.00\n"
       "  20:00:00 300.00+10.00/20.00\n"
       "* 20:00:00 300.00+10.00/20.00 - bell+800.00/15.00\n"
       "  09:59:30  ::                -  ::              \n"
       "\n"},
      {"tl-bell-slide-later.seq",
       "* 04:59:30 300.00+10.00/20.00\n"
       "  05:00:00 300.00+10.00/0.00 \n"
       "* 05:00:00 100.00+4.00/0.00 \n"
       "  05:00:30 100.00+4.00/10.00\n"
       "* 05:00:30 100.00+4.00/10.00\n"
       "  09:59:30  ::              \n"
       "* 09:59:30 100.00+4.00/10.00\n"
       "  09:59:45 100.00+4.00/0.00 \n"
       "* 09:59:45 200.00+10.00/0.00  bell+500.00/10.00\n"
       "  10:00:00 200.00+10.00/20.00  ::              \n"
       "* 10:00:00 200.00+10.00/20.00\n"
       "  20:00:00 300.00+10.00/20.00\n"
       "* 20:00:00 300.00+10.00/20.00 - bell+800.00/15.00\n"
       "  04:59:30  ::                -  ::              \n"
       "\n"},
      {"tl-midnight.seq",
       "* 00:00:00 200.00+10.00/0.00 \n"
       "  00:00:30 200.00+10.00/20.00\n"
       "* 00:00:30 200.00+10.00/20.00\n"
       "  11:59:30  ::               \n"
       "* 11:59:30 200.00+10.00/20.00\n"
       "  12:00:00 200.00+10.00/0.00 \n"
       "* 12:00:00 300.00+10.00/0.00 \n"
       "  12:00:30 300.00+10.00/20.00\n"
       "* 12:00:30 300.00+10.00/20.00\n"
       "  23:59:30  ::               \n"
       "* 23:59:30 300.00+10.00/20.00\n"
       "  00:00:00 300.00+10.00/0.00 \n"
       "\n"},
      {"tl-crowded.seq",
       "* 09:59:30 400.00+10.00/20.00\n"
       "  09:59:50 400.00+10.00/0.00 \n"
       "* 09:59:50 200.00+10.00/0.00 \n"
       "  10:00:10 200.00+10.00/20.00\n"
       "* 10:00:10 200.00+10.00/20.00\n"
       "  10:00:40 200.00+10.00/0.00 \n"
       "* 10:00:40 300.00+10.00/0.00 \n"
       "  10:01:10 300.00+10.00/20.00\n"
       "* 10:01:10 300.00+10.00/20.00\n"
       "  19:59:30  ::               \n"
       "* 19:59:30 300.00+10.00/20.00\n"
       "  20:00:00 300.00+10.00/0.00 \n"
       "* 20:00:00 400.00+10.00/0.00 \n"
       "  20:00:30 400.00+10.00/20.00\n"
       "* 20:00:30 400.00+10.00/20.00\n"
       "  09:59:30  ::               \n"
       "\n"},
      {"tl-blend.seq",
       "* 09:59:30 300.00+4.00/40.00 pink/10.00\n"
       "  10:00:00 300.00+4.00/0.00  pink/20.00\n"
       "* 10:00:00 200.00+10.00/0.00  pink/20.00\n"
       "  10:00:30 200.00+10.00/20.00 pink/30.00\n"
       "* 10:00:30 200.00+10.00/20.00 pink/30.00\n"
       "  13:59:30  ::                 ::       \n"
       "* 13:59:30 200.00+10.00/20.00 pink/30.00\n"
       "  14:00:30 300.00+4.00/40.00  pink/10.00\n"
       "* 14:00:30 300.00+4.00/40.00 pink/10.00\n"
       "  20:00:00  ::                ::       \n"
       "* 20:00:00 300.00+4.00/40.00 pink/10.00 bell+700.00/5.00\n"
       "  20:00:30  ::                ::         ::             \n"
       "* 20:00:30 300.00+4.00/40.00 pink/10.00\n"
       "  09:59:30  ::                ::       \n"
       "\n"},
      {"tl-nan.seq",
       "* 09:59:30 200.00+10.00/-inf\n"
       "  10:00:00 200.00+10.00/-nan\n"
       "* 10:00:00 200.00+10.00/-nan pink/0.00 \n"
       "  10:00:30 200.00+10.00/inf  pink/10.00\n"
       "* 10:00:30 200.00+10.00/inf pink/10.00\n"
       "  19:59:30  ::               ::       \n"
       "* 19:59:30 200.00+10.00/inf  pink/10.00\n"
       "  20:00:00 200.00+10.00/-nan pink/0.00 \n"
       "* 20:00:00 200.00+10.00/-nan\n"
       "  20:00:30 200.00+10.00/-inf\n"
       "* 20:00:30 200.00+10.00/-inf\n"
       "  09:59:30  ::              \n"
       "\n"},
  };
  // Standard error has to stay empty as well, so a fixture that lists correctly but draws a
  // warning fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    RunResult r = runPelorin({"-D", fixture(c.fixture)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.listing);
    EXPECT_EQ(r.err, "");
  }
}

// Isochronic tones and monaural beats in transitions: under "==" a tone of the
// same kind glides its carrier, rate or beat and amplitude to the midpoint's
// mean; a change of kind goes through silence, and so does an isochronic tone
// whose rate changes under "--", while a monaural beat whose only change is its
// amplitude is kept.
TEST(Listing, IsochronicAndMonauralTransitions) {
  RunResult r = runPelorin({"-D", fixture("tl-pulses.seq")});
  EXPECT_EQ(r.status, 0) << r.err;
  // At 10:00 the first tone goes from 200+10/20 to 300+4/30, so its midpoint is 250+7/25, while
  // the third changes kind and meets at amplitude 0. At 11:00 the isochronic rate goes from 4 to
  // 5, so that tone fades to 0 and returns with the new rate, but the monaural beat just passes
  // through 20 on its way from 10 to 30. At 12:00 it falls from 30 to 20 by way of 25.
  EXPECT_EQ(r.out,
            "* 09:59:30 iso200.00+10.00/20.00 mono300.00+7.00/20.00 200.00+10.00/10.00\n"
            "  10:00:00 iso250.00+7.00/25.00  mono300.00+7.00/15.00 200.00+10.00/0.00 \n"
            "* 10:00:00 iso250.00+7.00/25.00 mono300.00+7.00/15.00 mono200.00+10.00/0.00 \n"
            "  10:00:30 iso300.00+4.00/30.00 mono300.00+7.00/10.00 mono200.00+10.00/10.00\n"
            "* 10:00:30 iso300.00+4.00/30.00 mono300.00+7.00/10.00 mono200.00+10.00/10.00\n"
            "  10:59:30  ::                   ::                    ::                   \n"
            "* 10:59:30 iso300.00+4.00/30.00 mono300.00+7.00/10.00 mono200.00+10.00/10.00\n"
            "  11:00:00 iso300.00+4.00/0.00  mono300.00+7.00/20.00 mono200.00+10.00/0.00 \n"
            "* 11:00:00 iso300.00+5.00/0.00  mono300.00+7.00/20.00\n"
            "  11:00:30 iso300.00+5.00/30.00 mono300.00+7.00/30.00\n"
            "* 11:00:30 iso300.00+5.00/30.00 mono300.00+7.00/30.00\n"
            "  11:59:30  ::                   ::                  \n"
            "* 11:59:30 iso300.00+5.00/30.00 mono300.00+7.00/30.00\n"
            "  12:00:00 iso300.00+5.00/0.00  mono300.00+7.00/25.00\n"
            "* 12:00:00 iso200.00+10.00/0.00  mono300.00+7.00/25.00 200.00+10.00/0.00 \n"
            "  12:00:30 iso200.00+10.00/20.00 mono300.00+7.00/20.00 200.00+10.00/10.00\n"
            "* 12:00:30 iso200.00+10.00/20.00 mono300.00+7.00/20.00 200.00+10.00/10.00\n"
            "  09:59:30  ::                    ::                    ::               \n"
            "\n");
}

TEST(Listing, ImmediateToneSetPlaysAllDayFromMidnight) {
  // The bell's slot is kept as "-", so pink noise stays in the third column. Start and end are
  // both midnight: with a single period, equal times stand for the whole day and not for no time
  // at all.
  RunResult r = runPelorin({"-D", "-i", "200+10/20", "bell500/10", "pink/30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "* 00:00:00 200.00+10.00/20.00 - pink/30.00\n"
            "  00:00:00  ::                -  ::       \n"
            "\n");
}

// The empty line is printed even when -Q suppresses the periods, so the output is one newline and
// not nothing. A sequence with several periods and one with a single period are both tried.
TEST(Listing, QuietModeLeavesOnlyTheFinalEmptyLine) {
  for (const char* seq : {"tl-worked.seq", "tl-single.seq"}) {
    SCOPED_TRACE(seq);
    RunResult r = runPelorin({"-D", "-Q", fixture(seq)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Listing, NowIsTakenFromTheClock) {
  // A lone NOW line makes one period that starts and ends at the frozen time, so the seconds show
  // that the clock is used as it is and not rounded to a minute.
  RunResult r = runPelorin({"-D", "-"}, feeding("a: 200+10/20\nNOW a\n", "2026-12-22 21:45:07"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "* 21:45:07 200.00+10.00/20.00\n"
            "  21:45:07  ::               \n"
            "\n");
}

// tl-order.seq runs backwards twice. At 10:00:00.001 one of its periods lasts
// exactly 12 hours and one 1 ms less; at 10:00:00.000 both last 12 hours.
TEST(DayCheck, ListsEveryIntervalOfTwelveHoursOrMore) {
  // The texts around the intervals are spelled out so that stderr can be compared whole, which
  // also catches an interval too many.
  const std::string head =
      "Total time is greater than 24 hours.  Probably two times are\n"
      "out of order.  Suspicious intervals are:\n"
      "\n";
  const std::string tail = "\nCheck the sequence around these times and try again\n";
  // Intervals are printed in whole seconds, so the millisecond between the two clocks cannot be
  // seen in the times. It shows in the number of lines: a period of 12 hours is listed and one of
  // 12 hours less 1 ms is not.
  struct Case {
    const char* clock;
    const char* intervals;
  } cases[] = {
      {"2026-12-22 10:00:00.001", "  10:00:30 -> 22:00:30\n"},
      {"2026-12-22 10:00:00", "  10:00:30 -> 22:00:30\n  10:00:30 -> 22:00:30\n"},
  };
  for (const Case& c : cases) {
    // The check has to stop the program before it lists and before it plays, so each case runs
    // both ways and must leave stdout empty.
    for (bool list : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.clock << (list ? " with -D" : " playing"));
      std::vector<std::string> args = {fixture("tl-order.seq")};
      // The option goes in front of the file name.
      args.insert(args.begin(), list ? "-D" : "-O");
      RunResult r = runPelorin(args, feeding("", c.clock));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, head + c.intervals + tail);
      EXPECT_EQ(r.out, "");  // nothing listed, no output opened
    }
  }
}

TEST(DayCheck, TwentyFiveDaysDoNotWrapToLessThanOne) {
  // 25 times the day round: a 32-bit sum would overflow and pass.
  std::string seq = "a: 200+10/20\nb: 300+10/20\n";
  // From 10:00 to 09:00 is 23 hours and from there to the next 10:00 one more, so each pair adds a
  // day. In milliseconds 25 days are 2,160,000,000, just above the 2,147,483,647 that a signed
  // 32-bit number can hold.
  for (int i = 0; i < 25; ++i) seq += "10:00 a\n09:00 b\n";
  RunResult r = runPelorin({"-D", "-"}, feeding(seq));
  EXPECT_EQ(r.status, 1);
  std::string listed;
  // Half a minute of transition is taken off at either end, so 10:00 to 09:00 becomes 10:00:30 to
  // 08:59:30, which is 22 hours 59 minutes. The one-hour periods between them are too short to be
  // listed.
  for (int i = 0; i < 25; ++i) listed += "  10:00:30 -> 08:59:30\n";
  // The empty line in front and the closing text behind are part of the search, so the list must
  // have exactly these 25 lines.
  EXPECT_NE(r.err.find("\n\n" + listed + "\nCheck the sequence"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(DayCheck, OneDayOutOfOrderIsStillOneDay) {
  // Starting the file in the evening is fine: the times step back only once.
  RunResult r = runPelorin({"-D", "-"}, feeding("a: 200+10/20\nb: 300+10/20\n22:00 a\n06:00 b\n"));
  EXPECT_EQ(r.status, 0);
  // The listing begins with the earliest start after midnight and not with the first line of the
  // sequence: the change to b at 06:00 starts half a minute before it. The 11 characters are the
  // mark, the time and the blanks around it.
  EXPECT_EQ(r.out.substr(0, 11), "* 05:59:30 ");
  EXPECT_EQ(r.err, "");
}

// Merging joins the two a periods of 08:00 a, 07:00 b, 09:00 a across the
// 07:00 line, which leaves a ring of one day; as written it runs two, and is
// refused with the intervals of the ring before merging. With c in place of
// the last a nothing merges, and the list is the same. Three times a, merged
// into one period, is refused too.
TEST(DayCheck, TimesOutOfOrderAreRefusedThoughMergingHidesThem) {
  const std::string head =
      "Total time is greater than 24 hours.  Probably two times are\n"
      "out of order.  Suspicious intervals are:\n"
      "\n";
  const std::string tail = "\nCheck the sequence around these times and try again\n";
  // All cases share these tone-sets, including c, which just one of them uses.
  const std::string sets = "a: 200+10/20\nb: 300+10/20\nc: 400+5/20\n";
  // In all three cases the steps are 23 hours from 08:00 to 07:00, 2 hours to 09:00 and 23 hours
  // back to 08:00, 48 in all. The two long ones are listed, each shortened by half a minute at
  // both ends; 07:00:30 to 08:59:30 is under 12 hours and is not. The lists are equal because the
  // check depends on the times and not on which tone-sets follow each other.
  struct Case {
    const char* lines;
    const char* intervals;
  } cases[] = {
      {"08:00 a\n07:00 b\n09:00 a\n", "  08:00:30 -> 06:59:30\n  09:00:30 -> 07:59:30\n"},
      {"08:00 a\n07:00 b\n09:00 c\n", "  08:00:30 -> 06:59:30\n  09:00:30 -> 07:59:30\n"},
      {"08:00 a\n07:00 a\n09:00 a\n", "  08:00:30 -> 06:59:30\n  09:00:30 -> 07:59:30\n"},
  };
  for (const Case& c : cases) {
    for (bool list : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.lines << (list ? " with -D" : " playing"));
      // -O stands for playing, and "-" reads the sequence from the input built here, the tone-sets
      // first because the time lines use them.
      RunResult r = runPelorin({list ? "-D" : "-O", "-"}, feeding(sets + c.lines));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, head + c.intervals + tail);
      EXPECT_EQ(r.out, "");
    }
  }
}

// Sequences whose times run forward, with at most one step back past
// midnight, pass the check on the ring before merging as they always have:
// each lists its day as the build before that check did, byte for byte.
TEST(DayCheck, ForwardSequencesKeepTheirListing) {
  // Neighbouring periods with the same tone-set are joined, also from the last to the first, so
  // 08:00 a, 12:00 b, 20:00 a has no transition at 08:00. In the last case the slide ends at
  // 08:10:00, so the change at 08:10:20 cannot start half a minute early. It runs from 08:10:00 to
  // 08:10:50, and its midpoint moves to 08:10:25.
  struct Case {
    const char* what;
    const char* lines;
    const char* listing;
  } cases[] = {
      {"forward times, equal periods joined across midnight", "08:00 a\n12:00 b\n20:00 a\n",
       "* 11:59:30 200.00+10.00/20.00\n"
       "  12:00:00 200.00+10.00/0.00 \n"
       "* 12:00:00 300.00+10.00/0.00 \n"
       "  12:00:30 300.00+10.00/20.00\n"
       "* 12:00:30 300.00+10.00/20.00\n"
       "  19:59:30  ::               \n"
       "* 19:59:30 300.00+10.00/20.00\n"
       "  20:00:00 300.00+10.00/0.00 \n"
       "* 20:00:00 200.00+10.00/0.00 \n"
       "  20:00:30 200.00+10.00/20.00\n"
       "* 20:00:30 200.00+10.00/20.00\n"
       "  11:59:30  ::               \n"
       "\n"},
      {"one step back past midnight", "22:00 a\n06:00 b\n07:00 a\n",
       "* 05:59:30 200.00+10.00/20.00\n"
       "  06:00:00 200.00+10.00/0.00 \n"
       "* 06:00:00 300.00+10.00/0.00 \n"
       "  06:00:30 300.00+10.00/20.00\n"
       "* 06:00:30 300.00+10.00/20.00\n"
       "  06:59:30  ::               \n"
       "* 06:59:30 300.00+10.00/20.00\n"
       "  07:00:00 300.00+10.00/0.00 \n"
       "* 07:00:00 200.00+10.00/0.00 \n"
       "  07:00:30 200.00+10.00/20.00\n"
       "* 07:00:30 200.00+10.00/20.00\n"
       "  05:59:30  ::               \n"
       "\n"},
      {"a single period", "10:00 a\n",
       "* 10:00:00 200.00+10.00/20.00\n"
       "  10:00:00  ::               \n"
       "\n"},
      {"NOW lines over midnight", "NOW a\nNOW+00:10 b\nNOW+00:20 a\n",
       "* 00:04:30 200.00+10.00/20.00\n"
       "  00:05:00 200.00+10.00/0.00 \n"
       "* 00:05:00 300.00+10.00/0.00 \n"
       "  00:05:30 300.00+10.00/20.00\n"
       "* 00:05:30 300.00+10.00/20.00\n"
       "  00:14:30  ::               \n"
       "* 00:14:30 300.00+10.00/20.00\n"
       "  00:15:00 300.00+10.00/0.00 \n"
       "* 00:15:00 200.00+10.00/0.00 \n"
       "  00:15:30 200.00+10.00/20.00\n"
       "* 00:15:30 200.00+10.00/20.00\n"
       "  00:04:30  ::               \n"
       "\n"},
      {"a block used twice", "r: {\n+00:00 a\n+00:30 b\n}\n09:00 r\n10:00 r\n11:00 a\n",
       "* 09:29:30 200.00+10.00/20.00\n"
       "  09:30:00 200.00+10.00/0.00 \n"
       "* 09:30:00 300.00+10.00/0.00 \n"
       "  09:30:30 300.00+10.00/20.00\n"
       "* 09:30:30 300.00+10.00/20.00\n"
       "  09:59:30  ::               \n"
       "* 09:59:30 300.00+10.00/20.00\n"
       "  10:00:00 300.00+10.00/0.00 \n"
       "* 10:00:00 200.00+10.00/0.00 \n"
       "  10:00:30 200.00+10.00/20.00\n"
       "* 10:00:30 200.00+10.00/20.00\n"
       "  10:29:30  ::               \n"
       "* 10:29:30 200.00+10.00/20.00\n"
       "  10:30:00 200.00+10.00/0.00 \n"
       "* 10:30:00 300.00+10.00/0.00 \n"
       "  10:30:30 300.00+10.00/20.00\n"
       "* 10:30:30 300.00+10.00/20.00\n"
       "  10:59:30  ::               \n"
       "* 10:59:30 300.00+10.00/20.00\n"
       "  11:00:00 300.00+10.00/0.00 \n"
       "* 11:00:00 200.00+10.00/0.00 \n"
       "  11:00:30 200.00+10.00/20.00\n"
       "* 11:00:30 200.00+10.00/20.00\n"
       "  09:29:30  ::               \n"
       "\n"},
      {"the same tone-set twice in a row", "08:00 a\n09:00 a\n10:00 b\n",
       "* 07:59:30 300.00+10.00/20.00\n"
       "  08:00:00 300.00+10.00/0.00 \n"
       "* 08:00:00 200.00+10.00/0.00 \n"
       "  08:00:30 200.00+10.00/20.00\n"
       "* 08:00:30 200.00+10.00/20.00\n"
       "  09:59:30  ::               \n"
       "* 09:59:30 200.00+10.00/20.00\n"
       "  10:00:00 200.00+10.00/0.00 \n"
       "* 10:00:00 300.00+10.00/0.00 \n"
       "  10:00:30 300.00+10.00/20.00\n"
       "* 10:00:30 300.00+10.00/20.00\n"
       "  07:59:30  ::               \n"
       "\n"},
      {"a slide and a period shorter than its transitions", "08:00 a ->\n08:10 b\n08:10:20 a\n",
       "* 08:00:00 200.00+10.00/20.00\n"
       "  08:10:00 300.00+10.00/20.00\n"
       "* 08:10:00 300.00+10.00/20.00\n"
       "  08:10:25 300.00+10.00/0.00 \n"
       "* 08:10:25 200.00+10.00/0.00 \n"
       "  08:10:50 200.00+10.00/20.00\n"
       "* 08:10:50 200.00+10.00/20.00\n"
       "  08:00:00  ::               \n"
       "\n"},

  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clock is the same for all cases but matters only to the NOW lines: from 23:55, NOW+00:10
    // is 00:05 and NOW+00:20 is 00:15 on the next day. That is the one step back which the check
    // allows.
    RunResult r =
        runPelorin({"-D", "-"}, feeding(std::string("a: 200+10/20\nb: 300+10/20\n") + c.lines, "2026-12-22 23:55:00"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.listing);
  }
}

// The limit counts the characters before the newline. It holds for both lines of a period, since
// the line of "::" marks is padded to the width of the columns above it.
TEST(Listing, OverlongLinesAreCutTo4095Characters) {
  RunResult r = runPelorin({"-D", fixture("tl-huge.seq")});
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  // getline drops the newlines, so the sizes below are those of the text alone, and the final
  // empty line arrives as a third, empty string.
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // The count has to be asserted before the lines are indexed. It also shows that a cut line keeps
  // its newline; otherwise it would run into the next one.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 4095u);
  // Just the start is compared, up to the first digits of a very long number, as the length has
  // been checked already.
  EXPECT_EQ(got[0].substr(0, 15), "* 10:00:00 -169");
  EXPECT_EQ(got[1].size(), 4095u);
  // The end has the same time as the start because the fixture lists a single period.
  EXPECT_EQ(got[1].substr(0, 16), "  10:00:00  ::  ");
  EXPECT_EQ(got[2], "");
}

}  // namespace
}  // namespace pelorin::e2e
