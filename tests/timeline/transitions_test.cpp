/*
 * Drives the step that turns a raw ring into the finished timeline, and the check on its length,
 * over rings built by hand. In the first test, lines become pairs of periods, correctPeriods
 * times, widens, fills and merges them, and the result is rendered as text so that a whole ring
 * compares in one assertion. The second test needs only times, and compares the captured standard
 * error and the exit status. Both work on the global ring behind per, so a ring has to be reset
 * before the next is built.
 */
#include "timeline/transitions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/records.h"
#include "core/settings.h"
#include "tests/support/reset.h"
#include "timeline/day_check.h"
#include "timeline/ring.h"

namespace pelorin {
namespace {

constexpr int H = 3600000;
constexpr int M = 60000;

// A tone-set time line as the sequence reader leaves it: slots 0 and 1 of the
// tone-set, its fade codes, and whether the line ends in "->".
struct Line {
  int time;
  Voice v0, v1;
  // A match on either side of a transition is enough to demand equal frequencies, so a case that
  // wants blending has to set FADE_BLEND on both tone-sets.
  int fade_in = FADE_MATCH, fade_out = FADE_MATCH;
  bool slide = false;
};

Voice tone(double carrier, double beat, double amp) { return {VOICE_BINAURAL, amp, carrier, beat}; }
Voice bell(double carrier, double amp) { return {VOICE_BELL, amp, carrier, 0}; }
Voice bed(int file, double amp) { return {VOICE_FILE, amp, 0, 0, file}; }
const Voice OFF = {};

// The raw ring: each line's tone-set period followed by its transition slot.
void buildRawRing(const std::vector<Line>& lines) {
  // appendPeriod inserts before per, so periods left from an earlier case would stay in the ring
  // and the first line would not become per.
  resetState();
  for (const Line& line : lines) {
    // The first line's set becomes per and its slot per->next, which is where fillTransitions
    // looks for the slide it must fill last.
    Period* set = appendPeriod();
    set->time = line.time;
    // Start and end are equal, which makes the set a constant period that the merge may drop when
    // its successor matches.
    set->start[0] = set->end[0] = line.v0;
    set->start[1] = set->end[1] = line.v1;
    set->fade_in = line.fade_in;
    set->fade_out = line.fade_out;
    Period* slot = appendPeriod();
    slot->fade_in = line.slide ? TRANS_SLIDE : TRANS_PENDING;
    // A pending slot's 0 is overwritten with the next set's time. A slide keeps its line's own
    // time, which leaves its set with length 0, so the merge removes that set.
    slot->time = line.slide ? line.time : 0;
  }
}

std::string voiceText(const Voice& v) {
  char text[64];
  switch (v.kind) {
    case VOICE_BINAURAL:
      std::snprintf(text, sizeof text, "%g+%g@%g", v.carrier, v.beat, v.amp);
      break;
    case VOICE_BELL:
      std::snprintf(text, sizeof text, "bell%g@%g", v.carrier, v.amp);
      break;
    case VOICE_FILE:
      std::snprintf(text, sizeof text, "file%d@%g", v.bed, v.amp);
      break;
    case VOICE_OFF:
      return "-";
    default:
      std::snprintf(text, sizeof text, "kind%d@%g", v.kind, v.amp);
      break;
  }
  return text;
}

// "hh:mm:ss" and slots 0 and 1 at the start and at the end of each period,
// from the earliest of the day; every other slot must stay off.
std::vector<std::string> describeRing() {
  std::vector<std::string> ring;
  // Merging can move per backwards when it removes the period there; starting from the earliest
  // time keeps the expected lists independent of where per ends up.
  const Period* first = firstOfDay();
  const Period* p = first;
  do {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", p->time / H, p->time % H / M, p->time % M / 1000);
    ring.push_back(std::string(time) + " " + voiceText(p->start[0]) + "," + voiceText(p->start[1]) + " > " +
                   voiceText(p->end[0]) + "," + voiceText(p->end[1]));
    for (int i = 2; i < VOICE_SLOTS; ++i) {
      EXPECT_EQ(p->start[i].kind, VOICE_OFF);
      EXPECT_EQ(p->end[i].kind, VOICE_OFF);
    }
    // Checks the back links too, since filling inserts midpoints and both filling and merging
    // unlink periods.
    EXPECT_EQ(p->next->prev, p);
    p = p->next;
  } while (p != first);
  return ring;
}

// A change at 10:00:00 is widened by 30 s each way, to 09:59:30 and 10:00:30, with its midpoint at
// 10:00:00. When the incoming set slides, it has no length to give up, so only the 30 s before are
// used and the midpoint falls at 09:59:45.
TEST(CorrectPeriods, BuildsTheTimelineFromTheRawRing) {
  const Voice A = tone(200, 10, 400), B = tone(300, 4, 800);
  struct Case {
    const char* what;
    std::vector<Line> lines;
    std::vector<std::string> timeline;
  } cases[] = {
      {"two tone-sets: each transition dips through silence at its midpoint",
       {{10 * H, A, OFF}, {20 * H, B, OFF}},
       {"09:59:30 300+4@800,- > 300+4@0,-", "10:00:00 200+10@0,- > 200+10@400,-",
        "10:00:30 200+10@400,- > 200+10@400,-", "19:59:30 200+10@400,- > 200+10@0,-",
        "20:00:00 300+4@0,- > 300+4@800,-", "20:00:30 300+4@800,- > 300+4@800,-"}},
      {"the same tone-set twice: the midpoints go and the merge leaves one period",
       {{10 * H, A, OFF}, {20 * H, A, OFF}},
       {"20:00:30 200+10@400,- > 200+10@400,-"}},
      {"silence on one side keeps the midpoint even between equal tone-sets",
       {{10 * H, A, OFF, FADE_MATCH, FADE_SILENCE}, {20 * H, A, OFF}},
       {"19:59:30 200+10@400,- > 200+10@0,-", "20:00:00 200+10@0,- > 200+10@400,-",
        "20:00:30 200+10@400,- > 200+10@400,-"}},
      {"an incoming bell rings at the midpoint, not again in its own period",
       {{10 * H, A, OFF}, {20 * H, A, bell(500, 400)}},
       {"20:00:00 200+10@400,bell500@400 > 200+10@400,bell500@400", "20:00:30 200+10@400,- > 200+10@400,-"}},
      {"a single tone-set: one period, its bell off",
       {{0, A, bell(500, 400)}},
       {"00:00:00 200+10@400,- > 200+10@400,-"}},
      {"a slide glides over the whole time to the next tone-set; its own period goes",
       {{10 * H, A, OFF, FADE_MATCH, FADE_MATCH, true}, {12 * H, B, OFF}},
       {"09:59:30 300+4@800,- > 300+4@0,-", "09:59:45 200+10@0,- > 200+10@400,-", "10:00:00 200+10@400,- > 300+4@800,-",
        "12:00:00 300+4@800,- > 300+4@800,-"}},
      {"the first tone-set slides: its bell rings once, at the midpoint of the way in",
       {{10 * H, A, bell(500, 400), FADE_MATCH, FADE_MATCH, true}, {12 * H, B, OFF}},
       {"09:59:30 300+4@800,- > 300+4@0,-", "09:59:45 200+10@0,bell500@400 > 200+10@400,bell500@400",
        "10:00:00 200+10@400,- > 300+4@800,-", "12:00:00 300+4@800,- > 300+4@800,-"}},
      {"the bell of the tone-set a slide leads into rings at that set's own start",
       {{10 * H, A, OFF, FADE_MATCH, FADE_MATCH, true}, {12 * H, B, bell(500, 400)}},
       {"09:59:30 300+4@800,- > 300+4@0,-", "09:59:45 200+10@0,- > 200+10@400,-", "10:00:00 200+10@400,- > 300+4@800,-",
        "12:00:00 300+4@800,bell500@400 > 300+4@800,bell500@400"}},
      {"a bed of the same file keeps sounding and only changes its level",
       {{10 * H, A, bed(0, 400)}, {20 * H, A, bed(0, 800)}},
       {"09:59:30 200+10@400,file0@800 > 200+10@400,file0@400", "10:00:30 200+10@400,file0@400 > 200+10@400,file0@400",
        "19:59:30 200+10@400,file0@400 > 200+10@400,file0@800",
        "20:00:30 200+10@400,file0@800 > 200+10@400,file0@800"}},
      {"a bed of another file goes through silence, even where both sides blend",
       {{10 * H, A, bed(0, 400), FADE_BLEND, FADE_BLEND}, {20 * H, A, bed(1, 400), FADE_BLEND, FADE_BLEND}},
       {"09:59:30 200+10@400,file1@400 > 200+10@400,file1@0", "10:00:00 200+10@400,file0@0 > 200+10@400,file0@400",
        "10:00:30 200+10@400,file0@400 > 200+10@400,file0@400", "19:59:30 200+10@400,file0@400 > 200+10@400,file0@0",
        "20:00:00 200+10@400,file1@0 > 200+10@400,file1@400", "20:00:30 200+10@400,file1@400 > 200+10@400,file1@400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    buildRawRing(c.lines);
    // With the same tone-set twice, four equal constant periods remain, at 10:00:30, 19:59:30,
    // 20:00:30 and 09:59:30. Each removal hands a time to the successor, and the last one passes
    // on 20:00:30, which is why that is the time expected.
    correctPeriods();
    EXPECT_EQ(describeRing(), c.timeline);
  }
  resetState();
}

// A plain ring of periods at the given times, per at the first.
void buildTimes(const std::vector<int>& times) {
  resetState();
  for (int t : times) appendPeriod()->time = t;
}

// The limit is on the sum around the ring: 10:00, 20:00 gives 10 + 14 = 24 hours and passes, while
// 10:00, 08:00, 20:00 gives 22 + 12 + 14 = 48 and is refused. An interval is listed when it
// exceeds 43199999 ms, so 43200000 is listed and 43199999 is not.
TEST(DayCheck, RefusesARingLongerThanADayAndListsItsLongIntervals) {
  const std::string head =
      "Total time is greater than 24 hours.  Probably two times are\n"
      "out of order.  Suspicious intervals are:\n\n";
  // checkDayLength passes this text to error without the final newline, yet the newline is part of
  // what is expected on standard error.
  const std::string tail = "\nCheck the sequence around these times and try again\n";
  struct Case {
    const char* what;
    std::vector<int> times;
    std::string err;  // empty: the ring passes
  } cases[] = {
      {"times in order fill exactly a day", {10 * H, 20 * H}, ""},
      {"one step back past midnight is the day's own", {20 * H, 2 * H, 10 * H}, ""},
      {"two steps back: an interval of exactly 12 hours is listed",
       {10 * H, 8 * H, 20 * H},
       head + "  10:00:00 -> 08:00:00\n  08:00:00 -> 20:00:00\n  20:00:00 -> 10:00:00\n" + tail},
      {"12 hours less 1 ms is not listed",
       {10 * H, 8 * H, 20 * H - 1},
       head + "  10:00:00 -> 08:00:00\n  19:59:59 -> 10:00:00\n" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    buildTimes(c.times);
    // Stays -1 when checkDayLength returns normally, which tells a ring that passes from one that
    // ends the run with status 1.
    int status = -1;
    testing::internal::CaptureStderr();
    try {
      checkDayLength();
    } catch (const Exit& end) {
      status = end.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(status, c.err.empty() ? -1 : 1);
  }
  resetState();
}

}  // namespace
}  // namespace pelorin
