#include "timeline/merge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "tests/support/every_kind.h"
#include "tests/support/reset.h"
#include "timeline/ring.h"

namespace pelorin {
namespace {

Voice binaural(double amp, double carrier, double beat) { return {VOICE_BINAURAL, amp, carrier, beat}; }

constexpr VoiceKind NO_KIND = static_cast<VoiceKind>(99);

TEST(VoicesEq, ComparesOnlyTheValuesEachKindPlays) {
  struct Case {
    const char* what;
    Voice a, b;
    int equal;
  } cases[] = {
      {"off voices whatever their numbers", {VOICE_OFF, 1, 2, 3}, {VOICE_OFF, 4, 5, 6}, 1},
      {"kinds differ", {VOICE_PINK, 100, 0, 0}, {VOICE_BELL, 100, 0, 0}, 0},
      {"binaural equal", binaural(100, 200, 10), binaural(100, 200, 10), 1},
      {"binaural amp", binaural(100, 200, 10), binaural(101, 200, 10), 0},
      {"binaural carrier", binaural(100, 200, 10), binaural(100, 201, 10), 0},
      {"binaural beat", binaural(100, 200, 10), binaural(100, 200, -10), 0},
      {"pink ignores frequencies", {VOICE_PINK, 100, 1, 2}, {VOICE_PINK, 100, 3, 4}, 1},
      {"pink amp", {VOICE_PINK, 100, 0, 0}, {VOICE_PINK, 99, 0, 0}, 0},
      {"white and brown as pink", {VOICE_WHITE, 100, 1, 2}, {VOICE_WHITE, 100, 3, 4}, 1},
      {"brown amp", {VOICE_BROWN, 100, 0, 0}, {VOICE_BROWN, 99, 0, 0}, 0},
      {"noises of two colours", {VOICE_PINK, 100, 0, 0}, {VOICE_BROWN, 100, 0, 0}, 0},
      {"bell ignores beat", {VOICE_BELL, 100, 500, 1}, {VOICE_BELL, 100, 500, 2}, 1},
      {"bell carrier", {VOICE_BELL, 100, 500, 0}, {VOICE_BELL, 100, 501, 0}, 0},
      {"bell amp", {VOICE_BELL, 100, 500, 0}, {VOICE_BELL, 0, 500, 0}, 0},
      {"a value that is no kind is never equal", {NO_KIND, 1, 2, 3}, {NO_KIND, 1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    for (int slot : {0, 7}) {
      SCOPED_TRACE(testing::Message() << c.what << ", slot " << slot);
      Voice a[VOICE_SLOTS] = {}, b[VOICE_SLOTS] = {};
      a[slot] = c.a;
      b[slot] = c.b;
      EXPECT_EQ(voicesEq(a, b), c.equal);
      EXPECT_EQ(voicesEq(b, a), c.equal);
    }
  }
}

// A voice that sounds is equal only to one that sounds the same: for every
// kind, a change of amplitude, or of any number the kind plays, tells them
// apart, and no voice equals one of another kind.
TEST(VoicesEq, EveryKindTellsItsChangesApart) {
  for (VoiceKind kind : everyVoiceKind()) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    Voice v{kind, 1000, 200, 10};
    EXPECT_TRUE(samePlayback(v, v));
    if (kind != VOICE_OFF) {
      EXPECT_FALSE(samePlayback(v, Voice{kind, 1001, 200, 10}));
    }
    for (VoiceKind other : everyVoiceKind()) {
      if (other != kind) {
        EXPECT_FALSE(samePlayback(v, Voice{other, 1000, 200, 10})) << "kind " << other;
      }
    }
  }
}

// The sweeps exactly as they are described: each starts at per and ends at the
// first removal, and a new one starts until a sweep removes nothing.
void referenceMerge() {
  for (;;) {
    Period* x = per;
    bool removed = false;
    do {
      // When x and its next hold the same unchanging voices, the next one takes over x's start
      // time. That leaves x with no length, so the test below removes it: 01:00 and 02:00 become
      // one period from 01:00.
      if (voicesEq(x->start, x->end) && voicesEq(x->start, x->next->start) && voicesEq(x->start, x->next->end))
        x->next->time = x->time;
      if (x->time == x->next->time) {
        // per must leave x before x goes, and it steps back, not forward, which decides where the
        // next sweep starts.
        if (x == per) per = x->prev;
        removePeriod(x);
        removed = true;
        break;
      }
      x = x->next;
    } while (x != per);
    // The last x compared is the one before per, so the seam of the ring is covered too. A ring
    // down to one period has to stop here, before that period is compared with itself.
    if (!removed || per->next == per) return;
  }
}

struct Survivor {
  int id;  // position in the ring as built
  int time;
  Voice start[VOICE_SLOTS];
  Voice end[VOICE_SLOTS];
};

// The three vectors have one entry per period, and per_at is an index into them.
struct RingShape {
  std::vector<int> times;
  std::vector<int> start_sets, end_sets;  // indexes into the voice sets below
  int per_at;
};

// A handful of voice sets, few enough that equal neighbours are common; sets
// 0 and 1 differ only in numbers that voicesEq ignores.
void fillSet(Voice* v, int set) {
  for (int i = 0; i < VOICE_SLOTS; ++i) v[i] = Voice{};
  switch (set) {
    case 0:
      v[0] = {VOICE_OFF, 0, 0, 0};
      break;
    case 1:
      v[0] = {VOICE_OFF, 5, 6, 7};
      break;
    case 2:
      v[0] = binaural(1000, 200, 10);
      break;
    case 3:
      v[0] = binaural(0, 200, 10);
      break;
    case 4:
      v[3] = {VOICE_PINK, 500, 0, 0};
      break;
    default:
      v[7] = {VOICE_BELL, 500, 400, 0};
      break;
  }
}

// Builds the ring, runs one merge, and describes what is left from per.
std::vector<Survivor> mergeAndList(const RingShape& shape, void (*merge)()) {
  resetState();
  std::map<const Period*, int> ids;
  std::vector<Period*> built;
  for (std::size_t i = 0; i < shape.times.size(); ++i) {
    Period* p = appendPeriod();
    p->time = shape.times[i];
    fillSet(p->start, shape.start_sets[i]);
    fillSet(p->end, shape.end_sets[i]);
    p->fade_in = static_cast<int>(i);  // must come through untouched
    ids[p] = static_cast<int>(i);
    built.push_back(p);
  }
  per = built[static_cast<std::size_t>(shape.per_at)];
  merge();
  std::vector<Survivor> left;
  Period* x = per;
  do {
    // ids.at throws for a period that was not built above, so a merge has to keep original periods
    // and may not put new ones in their place.
    Survivor s{ids.at(x), x->time, {}, {}};
    EXPECT_EQ(x->fade_in, s.id);
    EXPECT_EQ(x->next->prev, x);
    std::copy(x->start, x->start + VOICE_SLOTS, s.start);
    std::copy(x->end, x->end + VOICE_SLOTS, s.end);
    left.push_back(s);
    x = x->next;
  } while (x != per);
  // The survivors hold copies of the voices, so the ring can go before the lists are compared.
  resetState();
  return left;
}

RingShape randomShape(std::mt19937& rng) {
  RingShape shape;
  // Two is the least that referenceMerge can take.
  int n = std::uniform_int_distribution<int>(2, 24)(rng);
  int style = std::uniform_int_distribution<int>(0, 4)(rng);
  // A few distinct times so that equal neighbours and repeats are frequent;
  // some rings run forward once round the day, some go back several times.
  std::vector<int> pool = {0, 1000, 60000, 43200000, DAY_MS - 1};
  int t = std::uniform_int_distribution<int>(0, DAY_MS - 1)(rng);
  for (int i = 0; i < n; ++i) {
    switch (style) {
      case 0:
        shape.times.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)]);
        break;
      case 1:  // forward, with repeats and one wrap
        t = (t + std::uniform_int_distribution<int>(0, 2)(rng) * 3600000) % DAY_MS;
        shape.times.push_back(t);
        break;
      case 2:  // all at one time
        shape.times.push_back(t);
        break;
      // Serves styles 3 and 4, with times from 0 to 20000000 in steps of 4000000. Style 3 draws
      // only on sets 0 and 1, which voicesEq holds equal, so its rings shrink the most.
      default:
        shape.times.push_back(std::uniform_int_distribution<int>(0, 5)(rng) * 4000000);
        break;
    }
    int sets = style == 3 ? 2 : 6;  // style 3: nearly everything constant and equal
    int s = std::uniform_int_distribution<int>(0, sets - 1)(rng);
    // True two times in three, as only periods with equal start and end voices can be merged by
    // voice.
    bool constant = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
    shape.start_sets.push_back(s);
    shape.end_sets.push_back(constant ? s : std::uniform_int_distribution<int>(0, sets - 1)(rng));
  }
  shape.per_at = std::uniform_int_distribution<int>(0, n - 1)(rng);
  return shape;
}

// Stricter than voicesEq: it compares the raw numbers even of off voices, so when sets 0 and 1
// merge it shows whose voices were kept.
bool sameVoices(const Voice* a, const Voice* b) {
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (a[i].kind != b[i].kind || a[i].amp != b[i].amp || a[i].carrier != b[i].carrier || a[i].beat != b[i].beat)
      return false;
  return true;
}

void expectSameMerge(const RingShape& shape) {
  std::vector<Survivor> want = mergeAndList(shape, referenceMerge);
  std::vector<Survivor> got = mergeAndList(shape, mergePeriods);
  // The loop indexes both lists by want's size. A failed ASSERT leaves only this function, so the
  // random test checks for failure after each round.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "survivor " << i);
    EXPECT_EQ(got[i].id, want[i].id);  // the first one is the period per designates
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_TRUE(sameVoices(got[i].start, want[i].start));
    EXPECT_TRUE(sameVoices(got[i].end, want[i].end));
  }
}

TEST(MergePeriods, GivesTheResultOfTheSweepsOnRandomRings) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20000; ++round) {
    RingShape shape = randomShape(rng);
    SCOPED_TRACE(testing::Message() << "round " << round);
    expectSameMerge(shape);
    if (testing::Test::HasFailure()) break;
  }
}

// In the second case the period at 09:00 equals per across the seam, so per takes the time 09:00
// and the last period goes, leaving 09:00 and 05:00. With all at one time, per starts at period 1
// and steps back to 0, 3 and 2 as each is removed, so period 2 survives.
TEST(MergePeriods, HandPickedRings) {
  const int H = 3600000;
  struct Case {
    const char* what;
    RingShape shape;
  } cases[] = {
      {"two equal constant periods collapse to one", {{10 * H, 20 * H}, {2, 2}, {2, 2}, 0}},
      {"the last period hands its time to per", {{1 * H, 5 * H, 9 * H}, {4, 2, 4}, {4, 2, 4}, 0}},
      {"zero-length period at per", {{5 * H, 5 * H, 9 * H}, {2, 3, 4}, {3, 4, 2}, 0}},
      {"a chain of equal constant periods", {{1 * H, 2 * H, 3 * H, 4 * H, 5 * H}, {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, 2}},
      {"all at one time", {{7 * H, 7 * H, 7 * H, 7 * H}, {2, 3, 4, 5}, {3, 4, 5, 2}, 1}},
      {"off voices that differ only in their numbers", {{1 * H, 13 * H}, {0, 1}, {1, 0}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameMerge(c.shape);
  }
}

}  // namespace
}  // namespace pelorin
