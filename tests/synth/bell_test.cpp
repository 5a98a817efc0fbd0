// Bells as the channel tracker strikes them and the block generator rings
// them, on exact samples at 8000 Hz: the opening bell of a run, a re-strike,
// and a bell ringing out after its slot turns off.
#include "synth/bell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/timeofday.h"
#include "display/status.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "tests/support/reset.h"
#include "timeline/ring.h"

namespace pelorin {
namespace {

constexpr int H = 3600000;
constexpr int RATE = 8000;
constexpr int HOLD = RATE / 20 + 1;  // frames between two decay steps

Voice bell(double amp, double carrier) { return Voice{VOICE_BELL, amp, carrier, 0}; }
Voice binaural(double amp, double carrier) { return Voice{VOICE_BINAURAL, amp, carrier, 0}; }

void freshRun() {
  resetState();
  init_sin_table();
  out_rate = RATE;
  opt_Q = 1;
}

Period* addPeriod(int time, Voice slot0, Voice slot1 = Voice{}) {
  Period* p = appendPeriod();
  p->time = time;
  p->start[0] = p->end[0] = slot0;
  p->start[1] = p->end[1] = slot1;
  return p;
}

std::vector<std::int16_t> generate(int frames) {
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
  generateBlock(out.data(), frames);
  return out;
}

// The left samples of a lone bell struck at amp, its oscillator at phase on
// entry, for frames frames from the strike: each phase is advanced before it
// is read, and the amplitude loses a twelfth and one every HOLD frames.
std::vector<std::int16_t> lonelyBell(int amp, int step, std::uint32_t phase, int frames) {
  std::vector<std::int16_t> left;
  for (int f = 0; f < frames; ++f) {
    if (f > 0 && f % HOLD == 0) amp = amp - amp / 12 - 1;
    phase += static_cast<std::uint32_t>(step);
    left.push_back(static_cast<std::int16_t>((amp * sin_table[(phase >> 16) & (SIN_SIZE - 1)]) >> 16));
  }
  return left;
}

std::vector<std::int16_t> leftOf(const std::vector<std::int16_t>& stereo) {
  std::vector<std::int16_t> left;
  for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  return left;
}

bool silent(const std::vector<std::int16_t>& samples) {
  for (std::int16_t v : samples)
    if (v != 0) return false;
  return true;
}

// ---- The opening bell ------------------------------------------------------

TEST(OpeningBell, StartAtThePeriodsFirstMillisecondStrikes) {
  freshRun();
  addPeriod(10 * H, bell(2048, 500));  // per: the run starts right on it
  addPeriod(11 * H, Voice{});
  now = 10 * H;
  corrVal(0);
  corrVal(1);  // the first block's own call finds nothing new: one strike only
  EXPECT_EQ(chan[0].phase_b, 2048);
  EXPECT_EQ(leftOf(generate(2 * HOLD)), lonelyBell(2048, phaseStep(500), 0, 2 * HOLD));
}

TEST(OpeningBell, NoStrikeInsideThePeriodOrOutsideTheOpeningCall) {
  struct Case {
    const char* what;
    int start;
    int flag;
  } cases[] = {
      {"a start one millisecond later", 10 * H + 1, 0},
      {"a later call at the period's start", 10 * H, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshRun();
    addPeriod(10 * H, bell(2048, 500));
    addPeriod(11 * H, Voice{});
    now = c.start;
    corrVal(c.flag);
    EXPECT_EQ(chan[0].kind, VOICE_BELL);
    EXPECT_EQ(chan[0].phase_b, 0);
    EXPECT_TRUE(silent(generate(HOLD)));
  }
}

TEST(OpeningBell, RingOfOnePeriodNeverStrikes) {
  freshRun();
  addPeriod(0, bell(2048, 500));
  now = 0;
  corrVal(0);
  corrVal(1);
  EXPECT_EQ(chan[0].phase_b, 0);
  EXPECT_TRUE(silent(generate(HOLD)));
}

TEST(OpeningBell, SearchOntoThePeriodStrikesOnceAsBefore) {
  freshRun();
  addPeriod(11 * H, Voice{});  // per starts here and has to move on
  addPeriod(10 * H, bell(2048, 500));
  now = 10 * H;
  corrVal(0);
  corrVal(1);
  EXPECT_EQ(leftOf(generate(HOLD)), lonelyBell(2048, phaseStep(500), 0, HOLD));
}

// ---- Re-striking -----------------------------------------------------------

// Two bell periods in a row; the bell of the first is struck at the start.
void twoBells(int amp) {
  freshRun();
  addPeriod(0, bell(amp, 432));
  addPeriod(1 * H, bell(amp, 432));
  now = 0;
  corrVal(0);
}

TEST(Restrike, DiedAwayBellStartsFromPhaseZero) {
  twoBells(2048);
  for (int i = 0; i < 100 && chan[0].phase_b != 0; ++i) generate(RATE);
  ASSERT_EQ(chan[0].phase_b, 0);
  ASSERT_NE(chan[0].phase_a, 0) << "a silent bell's phase stands where it died";
  now = 1 * H;
  corrVal(1);
  EXPECT_EQ(chan[0].phase_a, 0);
  EXPECT_EQ(leftOf(generate(HOLD + 3)), lonelyBell(2048, phaseStep(432), 0, HOLD + 3));
}

// The left samples of a bell that rings at amp with held frames still at that
// amplitude, its oscillator at phase, struck again at strike_amp: the old ring
// sounds on, its oscillator turning also once it has fallen silent, up to the
// first frame whose phase lies in the other half of the cycle than the frame
// before it (bit 29 differs), or up to frame by when sooner; there the strike
// takes over with a fresh countdown. struck_at: the frame it took over.
std::vector<std::int16_t> restruckBell(int amp, int held, int step, std::uint32_t phase, int strike_amp, int frames,
                                       int by, int& struck_at) {
  std::vector<std::int16_t> left;
  struck_at = frames;
  for (int f = 0; f < frames; ++f) {
    std::uint32_t next = phase + static_cast<std::uint32_t>(step);
    bool waiting = struck_at == frames;
    if (waiting && (((next ^ phase) & (1u << 29)) || f == by)) {
      amp = strike_amp;
      held = HOLD;
      struck_at = f;
    }
    if (held == 0) {
      if (amp != 0) amp = amp - amp / 12 - 1;
      held = HOLD;
    }
    if (amp != 0 || waiting) phase = next;
    left.push_back(static_cast<std::int16_t>((amp * sin_table[(phase >> 16) & (SIN_SIZE - 1)]) >> 16));
    --held;
  }
  return left;
}

// Struck while it rings, a bell keeps ringing and decaying until its sine
// starts a half cycle in the next block, and takes the strike there: the
// samples never step from the decayed amplitude to the full one mid-cycle.
TEST(Restrike, RingingBellTakesItsStrikeWhereItsSineStartsAHalfCycle) {
  twoBells(2048);
  generate(RATE);                                          // one second: still ringing
  while (framesBeforeStrike(chan[0], 4) < 2) generate(1);  // the next zero two frames away or more
  Channel before = chan[0];
  ASSERT_GT(before.phase_b, 0);
  now = 1 * H;
  corrVal(1);
  EXPECT_EQ(chan[0].strike_due, 1) << "the strike waits";
  EXPECT_EQ(chan[0].phase_b, before.phase_b);
  EXPECT_EQ(chan[0].phase_a, before.phase_a);
  int struck_at = 0;
  std::vector<std::int16_t> expected =
      restruckBell(before.phase_b, before.step_b + 1, phaseStep(432), static_cast<std::uint32_t>(before.phase_a), 2048,
                   2 * HOLD, 2 * HOLD, struck_at);
  EXPECT_GT(struck_at, 0) << "the fixture strikes between two zeros";
  EXPECT_EQ(leftOf(generate(2 * HOLD)), expected);
  EXPECT_EQ(chan[0].strike_due, 0);
}

// When no frame of the block starts a half cycle, the strike takes effect
// after the block's last frame; the next block starts at the struck amplitude
// with a fresh countdown. The seek that a parallel render starts its workers
// from leaves the same state.
TEST(Restrike, StrikeWithoutAZeroInTheBlockTakesEffectAfterIt) {
  twoBells(2048);
  generate(RATE);
  while (framesBeforeStrike(chan[0], 3) < 3) generate(1);  // three frames before the next zero
  Channel before = chan[0];
  now = 1 * H;
  corrVal(1);
  Channel channels[VOICE_SLOTS];
  std::copy(std::begin(chan), std::end(chan), channels);
  skipBell(channels[0], 2);
  endBlockStrikes(channels);  // the seek's end of the block
  const Channel& sought = channels[0];
  int struck_at = 0;
  std::vector<std::int16_t> expected =
      restruckBell(before.phase_b, before.step_b + 1, phaseStep(432), static_cast<std::uint32_t>(before.phase_a), 2048,
                   2 + HOLD, 2, struck_at);
  ASSERT_EQ(struck_at, 2);
  std::vector<std::int16_t> heard = leftOf(generate(2));
  EXPECT_EQ(chan[0].strike_due, 0) << "taken after the block's last frame";
  EXPECT_EQ(chan[0].phase_b, 2048);
  EXPECT_EQ(chan[0].step_b, RATE / 20);
  EXPECT_EQ(sought.phase_a, chan[0].phase_a);
  EXPECT_EQ(sought.phase_b, chan[0].phase_b);
  EXPECT_EQ(sought.step_b, chan[0].step_b);
  EXPECT_EQ(sought.strike_due, 0);
  std::vector<std::int16_t> rest = leftOf(generate(HOLD));
  heard.insert(heard.end(), rest.begin(), rest.end());
  EXPECT_EQ(heard, expected);
}

// ---- Ringing out -----------------------------------------------------------

// A bell struck at 1:00, its slot off from 1:00:01 on, the slot next to it as
// given; the run has started at 0:30, before the strike.
void bellThenOff(double amp, Voice beside = Voice{}, double carrier = 600) {
  freshRun();
  addPeriod(0, Voice{}, beside);
  addPeriod(1 * H, bell(amp, carrier), beside);
  addPeriod(1 * H + 1000, Voice{}, beside);
  now = H / 2;
  corrVal(0);
  now = 1 * H;
  corrVal(1);
}

TEST(RingOut, BellRingsToItsEndAfterTheSlotTurnsOff) {
  bellThenOff(1638);
  std::vector<std::int16_t> heard = leftOf(generate(RATE));
  now = 1 * H + 1000;
  corrVal(1);
  EXPECT_EQ(chan[0].voice.kind, VOICE_OFF);
  EXPECT_EQ(chan[0].kind, VOICE_BELL);
  int frames = 0;
  while (chan[0].phase_b != 0 && frames < 10 * RATE) {
    std::vector<std::int16_t> more = leftOf(generate(RATE / 10));
    heard.insert(heard.end(), more.begin(), more.end());
    frames += RATE / 10;
    corrVal(1);
  }
  std::vector<std::int16_t> whole = lonelyBell(1638, phaseStep(600), 0, static_cast<int>(heard.size()));
  EXPECT_EQ(heard, whole) << "rings on as if its slot had stayed a bell";
  EXPECT_EQ(chan[0].phase_b, 0);
  EXPECT_EQ(chan[0].kind, VOICE_OFF) << "once silent the channel is plainly off";
  EXPECT_TRUE(silent(generate(HOLD)));
}

// Bell, off and bell again while the first strike still rings (a -q preview
// of bells a minute apart): the second strike waits for the next zero of the
// bell's sine, its oscillator running on from where it is.
TEST(RingOut, BellStruckAgainWhileRingingOutWaitsForAZero) {
  freshRun();
  addPeriod(0, Voice{});
  addPeriod(1 * H, bell(1638, 600));
  addPeriod(1 * H + 1000, Voice{});
  addPeriod(1 * H + 2000, bell(1638, 600));
  now = H / 2;
  corrVal(0);
  now = 1 * H;
  corrVal(1);
  generate(RATE);
  now = 1 * H + 1000;
  corrVal(1);
  generate(RATE);
  ASSERT_EQ(chan[0].kind, VOICE_BELL);
  ASSERT_GT(chan[0].phase_b, 0) << "still ringing out";
  Channel before = chan[0];
  now = 1 * H + 2000;
  corrVal(1);
  EXPECT_EQ(chan[0].voice.kind, VOICE_BELL);
  EXPECT_EQ(chan[0].phase_a, before.phase_a);
  EXPECT_EQ(chan[0].strike_due, 1);
  int struck_at = 0;
  std::vector<std::int16_t> expected =
      restruckBell(before.phase_b, before.step_b + 1, phaseStep(600), static_cast<std::uint32_t>(before.phase_a), 1638,
                   HOLD + 3, HOLD + 3, struck_at);
  EXPECT_EQ(leftOf(generate(HOLD + 3)), expected);
}

std::string statusText() {
  opt_Q = 0;
  tty_erase = 0;
  testing::internal::CaptureStderr();
  status();
  opt_Q = 1;
  return testing::internal::GetCapturedStderr();
}

TEST(RingOut, StatusLineShowsTheSlotOffAtOnce) {
  bellThenOff(1638, binaural(1000, 200));
  EXPECT_EQ(statusText(), "  01:00:00 bell+600.00/39.99 200.00+0.00/24.41\r");
  generate(RATE);
  now = 1 * H + 1000;
  corrVal(1);
  EXPECT_EQ(statusText(), "  01:00:01 - 200.00+0.00/24.41\r");
  EXPECT_GT(chan[0].phase_b, 0) << "while the bell still rings";
}

TEST(RingOut, OtherChangesStillCutTheBell) {
  struct Case {
    const char* what;
    double amp;
    Voice next;
  } cases[] = {
      {"a negative bell never dies away", -1638, Voice{}},
      {"to a binaural tone", 1638, binaural(0, 300)},
      {"to pink noise", 1638, Voice{VOICE_PINK, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bellThenOff(c.amp);
    per->next->start[0] = per->next->end[0] = c.next;
    generate(RATE);
    ASSERT_NE(chan[0].phase_b, 0);
    now = 1 * H + 1000;
    corrVal(1);
    EXPECT_EQ(chan[0].kind, c.next.kind);
    EXPECT_EQ(chan[0].voice.kind, c.next.kind);
    EXPECT_TRUE(silent(generate(HOLD)));
  }
}

TEST(RingOut, OverloadWithARingingOutBellSaturates) {
  // A tone at full scale beside a bell at 2000 Hz, a quarter cycle a frame:
  // on every fourth frame both sit at the peak, and their sum passes 2^31.
  bellThenOff(4096, binaural(4096, 2000), 2000);
  generate(RATE);
  now = 1 * H + 1000;
  corrVal(1);
  ASSERT_GT(chan[0].phase_b, 0);
  ASSERT_EQ(chan[0].phase_a, 0);
  ASSERT_EQ(chan[1].phase_a, 0);
  std::vector<std::int16_t> out = generate(4);
  EXPECT_EQ(out[0], 32767) << "no wrap-around into the negative";
  EXPECT_EQ(out[4], -32768);
}

// ---- Following a bell without its samples ----------------------------------

TEST(SkipBell, LeavesTheStateGeneratingWouldLeave) {
  for (int amp : {4096, 11, -5, 2147483647}) {
    for (int frames : {1, HOLD - 1, HOLD, HOLD + 1, 7 * HOLD + 3, 40000}) {
      SCOPED_TRACE(testing::Message() << amp << " skipped by " << frames);
      freshRun();
      Channel& played = chan[0];
      played.kind = played.voice.kind = VOICE_BELL;
      played.amp = played.phase_b = amp;
      played.step_a = phaseStep(431.7);
      played.phase_a = 12345;
      played.step_b = RATE / 20 - 3;
      Channel skipped = played;
      generate(frames);
      skipBell(skipped, frames);
      EXPECT_EQ(skipped.phase_a, played.phase_a);
      EXPECT_EQ(skipped.phase_b, played.phase_b);
      EXPECT_EQ(skipped.step_b, played.step_b);
    }
  }
}

}  // namespace
}  // namespace pelorin
