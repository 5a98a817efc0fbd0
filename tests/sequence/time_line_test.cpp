/*
 * Reads small sequence texts and checks the ring of periods they leave, before the timeline
 * builder changes it. A time line that names a tone set appends two periods, one with the set's
 * voices and a transition slot behind it, so such lines sit at the even indexes in file order. A
 * line that names a block appends what the block's lines produce. fast_tim0 and fast_tim1 follow
 * the times of the first and the latest time line. The ring and the definitions are process-wide
 * and freed by a reset, so period pointers must not be used after the next resetState() or
 * readRaw().
 */
#include "sequence/time_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/reading.h"

namespace pelorin {
namespace {

using seqtest::Outcome;
using seqtest::readRaw;
using seqtest::ringFromPer;

// Milliseconds, the unit of period times; a whole day, 24 * H = 86400000, fits an int.
constexpr int S = 1000, M = 60 * S, H = 60 * M;
// The first slots differ in carrier, 200 against 100, which is how rawRing tells the sets apart.
// With b defined last, a is nlist->next.
const std::string SETS = "a: 200+10/20\nb: 100+4/40 pink/30\n";

// One raw period of the ring, as the reader leaves it for the timeline builder.
struct Raw {
  char set;  // 'a', 'b', or 0 for a transition slot
  int time;
  int fade_in;
  int fade_out;
};

// Names a period's set by its first slot: a binaural voice with carrier 200 is 'a', with another
// carrier 'b', and no binaural voice gives 0. Texts checked this way need sets that begin with a
// binaural voice.
std::vector<Raw> rawRing() {
  std::vector<Raw> ring;
  for (const Period* p : ringFromPer()) {
    char set = 0;
    if (p->start[0].kind == VOICE_BINAURAL) set = p->start[0].carrier == 200 ? 'a' : 'b';
    ring.push_back({set, p->time, p->fade_in, p->fade_out});
  }
  return ring;
}

void expectRing(const std::vector<Raw>& want) {
  std::vector<Raw> got = rawRing();
  // Checked before the loop, which indexes got by the positions of want.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "period " << i);
    EXPECT_EQ(got[i].set, want[i].set);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].fade_in, want[i].fade_in);
    EXPECT_EQ(got[i].fade_out, want[i].fade_out);
  }
}

// Each word is tried on the middle of three lines: the one before fixes the base at 12:00, and the
// "+00:00" after it shows which absolute time the word left as the new base. "NOW+00:30" at 23:50
// wraps past midnight to 00:20 but leaves 23:50 as the base. "12:00+23:59:59+23:59:59" is
// 59:59:58, which less two days is 11:59:58.
TEST(TimeWord, ExamplesFromTheLatestAbsoluteTime) {
  const int NOW_AT = 23 * H + 50 * M;
  struct Case {
    const char* word;
    int time;
    int last_abs;  // what a following '+00:00' line counts from
  } cases[] = {
      {"NOW", NOW_AT, NOW_AT},
      {"NOW+00:30", 20 * M, NOW_AT},
      {"13:15", 13 * H + 15 * M, 13 * H + 15 * M},
      {"13:15+00:30", 13 * H + 45 * M, 13 * H + 15 * M},
      {"+00:10", 12 * H + 10 * M, 12 * H},
      {"+00:10+00:05:30", 12 * H + 15 * M + 30 * S, 12 * H},
      {"23:30+01:00", 30 * M, 23 * H + 30 * M},
      {"0:0", 0, 0},
      {"7:5:3", 7 * H + 5 * M + 3 * S, 7 * H + 5 * M + 3 * S},
      {"12:00+23:59:59+23:59:59", 11 * H + 59 * M + 58 * S, 12 * H},
      {"++1:00", 13 * H, 12 * H},  // the number conversion takes the second "+" as a sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Outcome end = readRaw(SETS + "12:00 a\n" + c.word + " b\n+00:00 a\n", NOW_AT);
    ASSERT_EQ(end.status, -1) << end.err;
    std::vector<Raw> ring = rawRing();
    ASSERT_EQ(ring.size(), 6u);
    // Index 2 is the tested line and 4 the one after it; the odd indexes are transition slots.
    EXPECT_EQ(ring[2].time, c.time);
    EXPECT_EQ(ring[4].time, c.last_abs);
    EXPECT_EQ(fast_tim0, 12 * H);
    EXPECT_EQ(fast_tim1, c.last_abs);
  }
  resetState();
}

TEST(TimeWord, RelativeLinesDoNotChain) {
  Outcome end = readRaw(SETS + "12:00 a\n+00:10 b\n+00:20 a\n");
  ASSERT_EQ(end.status, -1) << end.err;
  std::vector<Raw> ring = rawRing();
  ASSERT_EQ(ring.size(), 6u);
  // Both offsets count from 12:00; if they chained, the third line would fall at 12:30.
  EXPECT_EQ(ring[2].time, 12 * H + 10 * M);
  EXPECT_EQ(ring[4].time, 12 * H + 20 * M);
  resetState();
}

// The first marker character sets the fade in and the second the fade out: "-" matches, "="
// blends, "<" or ">" goes through silence. No marker means the same as "--". An arrow after the
// name is no marker but turns the following transition into a slide, and the words behind it are
// ignored.
TEST(TimeLine, FadeMarkersAndSlides) {
  struct Case {
    const char* line;
    int fade_in, fade_out, slot_mark, slot_time;
  } cases[] = {
      {"10:00 a", FADE_MATCH, FADE_MATCH, TRANS_PENDING, 0},
      {"10:00 -- a", FADE_MATCH, FADE_MATCH, TRANS_PENDING, 0},
      {"10:00 <> a", FADE_SILENCE, FADE_SILENCE, TRANS_PENDING, 0},
      {"10:00 == a", FADE_BLEND, FADE_BLEND, TRANS_PENDING, 0},
      {"10:00 -= a", FADE_MATCH, FADE_BLEND, TRANS_PENDING, 0},
      {"10:00 =- a", FADE_BLEND, FADE_MATCH, TRANS_PENDING, 0},
      {"10:00 <= a", FADE_SILENCE, FADE_BLEND, TRANS_PENDING, 0},
      {"10:00 -> a", FADE_MATCH, FADE_SILENCE, TRANS_PENDING, 0},
      {"10:00 a ->", FADE_MATCH, FADE_MATCH, TRANS_SLIDE, 10 * H},
      {"10:00 -> a -> ignored words", FADE_MATCH, FADE_SILENCE, TRANS_SLIDE, 10 * H},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome end = readRaw(SETS + c.line + "\n");
    ASSERT_EQ(end.status, -1) << end.err;
    // A transition slot keeps its mark in fade_in. A slide also takes the time of its line, while
    // a pending slot has time 0.
    expectRing({{'a', 10 * H, c.fade_in, c.fade_out}, {0, c.slot_time, c.slot_mark, 0}});
    const std::vector<const Period*> ring = ringFromPer();
    for (int i = 0; i < VOICE_SLOTS; ++i) {
      EXPECT_EQ(ring[0]->start[i].kind, nlist->next->voices[i].kind);
      // At this stage a period starts and ends on the same voices.
      EXPECT_EQ(ring[0]->end[i].kind, ring[0]->start[i].kind);
      EXPECT_EQ(ring[1]->start[i].kind, VOICE_OFF);
      EXPECT_EQ(ring[1]->end[i].kind, VOICE_OFF);
    }
    EXPECT_DOUBLE_EQ(ring[0]->end[0].amp, 20 * 40.96);
  }
  resetState();
}

// The ten-line example: definitions, a block, a comment line, fades and a slide.
TEST(TimeLine, TenLineExampleRing) {
  Outcome end = readRaw(
      "alpha: 200+10/20 pink/30\n"
      "beta: 100+4/40\n"
      "dusk: {\n"
      "+00:00 alpha\n"
      "+00:30 beta\n"
      "}\n"
      "# evening\n"
      "21:00 dusk\n"
      "23:00 == alpha ->\n"
      "07:00 <> beta\n");
  ASSERT_EQ(end.status, -1) << end.err;
  // "21:00 dusk" expands to lines at 21:00 and 21:30, so four sets enter the ring and make eight
  // periods. The order is that of the file, which is why 07:00 stands after 23:00.
  expectRing({
      {'a', 21 * H, FADE_MATCH, FADE_MATCH},
      {0, 0, TRANS_PENDING, 0},
      {'b', 21 * H + 30 * M, FADE_MATCH, FADE_MATCH},
      {0, 0, TRANS_PENDING, 0},
      {'a', 23 * H, FADE_BLEND, FADE_BLEND},
      {0, 23 * H, TRANS_SLIDE, 0},
      {'b', 7 * H, FADE_SILENCE, FADE_SILENCE},
      {0, 0, TRANS_PENDING, 0},
  });
  const std::vector<const Period*> ring = ringFromPer();
  EXPECT_EQ(ring[0]->start[1].kind, VOICE_PINK);
  EXPECT_EQ(ring[2]->start[1].kind, VOICE_OFF);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    // The modulo joins the last period to the first, so the links are checked all the way round in
    // both directions.
    EXPECT_EQ(ring[i]->next, ring[(i + 1) % ring.size()]);
    EXPECT_EQ(ring[(i + 1) % ring.size()]->prev, ring[i]);
  }
  EXPECT_EQ(fast_tim0, 21 * H);
  EXPECT_EQ(fast_tim1, 7 * H);
  resetState();
}

// The pairs 1, 1 are the fades of a line without a marker, FADE_MATCH. With NOW at 23:55, the
// block's second line at +00:10 passes midnight and lands on 00:05, and fast_tim1 follows it
// there.
TEST(TimeLine, BlocksExpandInOrderAtTheirPlace) {
  const std::string BLOCK = "blk: {\n+00:00 a\n+00:10 b\n}\n";
  struct Case {
    const char* lines;
    std::vector<Raw> ring;
    int tim0, tim1;
  } cases[] = {
      {"12:00 blk\n",
       {{'a', 12 * H, 1, 1}, {0, 0, TRANS_PENDING, 0}, {'b', 12 * H + 10 * M, 1, 1}, {0, 0, TRANS_PENDING, 0}},
       12 * H,
       12 * H + 10 * M},
      {"NOW blk\n",
       {{'a', 23 * H + 55 * M, 1, 1}, {0, 0, TRANS_PENDING, 0}, {'b', 5 * M, 1, 1}, {0, 0, TRANS_PENDING, 0}},
       23 * H + 55 * M,
       5 * M},
      // A fade marker and trailing words on the using line have no effect.
      {"06:00 b\n12:00 <> blk -> more\n",
       {{'b', 6 * H, 1, 1},
        {0, 0, TRANS_PENDING, 0},
        {'a', 12 * H, 1, 1},
        {0, 0, TRANS_PENDING, 0},
        {'b', 12 * H + 10 * M, 1, 1},
        {0, 0, TRANS_PENDING, 0}},
       6 * H,
       12 * H + 10 * M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Outcome end = readRaw(SETS + BLOCK + c.lines, 23 * H + 55 * M);
    ASSERT_EQ(end.status, -1) << end.err;
    expectRing(c.ring);
    EXPECT_EQ(fast_tim0, c.tim0);
    EXPECT_EQ(fast_tim1, c.tim1);
  }
  resetState();
}

// Every level adds its own time component to the text of the using line: "10:00 outer" becomes
// "10:00+01:00 inner" and then "10:00+01:00+00:01 a", which is 11:01. The line after the inner
// block counts from 10:00 again, giving 12:00.
TEST(TimeLine, NestedBlocksAccumulateOneComponentPerLevel) {
  Outcome end = readRaw(SETS +
                        "inner: {\n+00:01 a\n+00:02 b\n}\n"
                        "outer: {\n+01:00 inner\n+02:00 b\n}\n"
                        "10:00 outer\n");
  ASSERT_EQ(end.status, -1) << end.err;
  expectRing({{'a', 11 * H + 1 * M, 1, 1},
              {0, 0, TRANS_PENDING, 0},
              {'b', 11 * H + 2 * M, 1, 1},
              {0, 0, TRANS_PENDING, 0},
              {'b', 12 * H, 1, 1},
              {0, 0, TRANS_PENDING, 0}});
  // The deepest generated line is still what the line buffer holds.
  EXPECT_STREQ(buf_copy, "10:00+02:00 b");
  // The using line counts as a time line itself, and so does every generated one.
  EXPECT_EQ(fast_tim0, 10 * H);
  EXPECT_EQ(fast_tim1, 12 * H);
  resetState();
}

// Block lines are parsed when used, so the definitions in force then count.
TEST(TimeLine, RedefinitionsTakeEffectFromTheirLine) {
  Outcome end = readRaw(
      "x: 200+1/1\n"
      "blk: {\n+00:00 x\n}\n"
      "01:00 x\n"
      "02:00 blk\n"
      "x: 100+1/1\n"
      "03:00 x\n"
      "04:00 blk\n");
  ASSERT_EQ(end.status, -1) << end.err;
  std::vector<const Period*> ring = ringFromPer();
  ASSERT_EQ(ring.size(), 8u);
  const double carriers[] = {200, 200, 100, 100};
  // The second use of blk gives 100 although its text has not changed, because x is looked up anew
  // at each use.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(ring[2 * i]->start[0].carrier, carriers[i]) << i;
  resetState();
}

// A block may name sets and blocks defined after it, as long as they exist
// by the time a line uses it.
TEST(TimeLine, BlocksMayUseLaterDefinitions) {
  Outcome early = readRaw("blk: {\n+00:00 late\n}\n12:00 blk\nlate: 200+1/1\n");
  EXPECT_EQ(early.status, 1);
  // The error carries the number of the using line, 4, and the generated text, not the body line
  // on which the name was written.
  EXPECT_EQ(early.err, "Name \"late\" not defined, line 4:\n  12:00+00:00 late\n");
  Outcome later = readRaw("blk: {\n+00:00 late\n}\nlate: 200+1/1\n12:00 blk\n");
  EXPECT_EQ(later.status, -1) << later.err;
  EXPECT_EQ(ringFromPer().size(), 2u);
  resetState();
}

TEST(Immediate, OneSetAtMidnightAroundTheClock) {
  resetState();
  // Filled after the reset, which returns the line reader's buffers to their initial state. No
  // stream is involved, so in_lin stays 0.
  std::snprintf(buf, sizeof buf, "immediate: 200+10/20 - pink/5");
  Outcome end = seqtest::capture([] { readSeqImm(); });
  ASSERT_EQ(end.status, -1) << end.err;
  ASSERT_NE(per, nullptr);
  // Unlike a time line, this adds no transition slot; the lone period is its own neighbour.
  EXPECT_EQ(per->next, per);  // one period covers the day
  EXPECT_EQ(per->time, 0);
  EXPECT_EQ(per->start[0].kind, VOICE_BINAURAL);
  EXPECT_DOUBLE_EQ(per->start[0].carrier, 200);
  EXPECT_EQ(per->start[1].kind, VOICE_OFF);
  EXPECT_EQ(per->start[2].kind, VOICE_PINK);
  EXPECT_EQ(fast_tim0, 0);
  EXPECT_EQ(fast_tim1, 0);
  EXPECT_STREQ(nlist->name, "immediate");
  EXPECT_EQ(in_lin, 0);
  resetState();
}

}  // namespace
}  // namespace pelorin
