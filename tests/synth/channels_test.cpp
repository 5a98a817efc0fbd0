/*
 * Checks how the voice values of a schedule become the integer settings the block generator reads:
 * conversion and clamping, the search for the period that holds the current time, blending between
 * a period's two ends, and bell strikes. Most tests reset the global state, append periods to the
 * ring, set now, call corrVal, and then read per and chan. Since all of that state is shared, the
 * reset has to come first, and the ring must be filled before corrVal runs.
 */
#include "synth/channels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "app/loop.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "display/status.h"
#include "output/sink.h"
#include "tests/support/reset.h"
#include "timeline/ring.h"

namespace pelorin {
namespace {

// Times of day are in milliseconds from midnight, so 6 * H is 06:00.
constexpr int H = 3600000;
constexpr int M = 60000;
constexpr double INF = std::numeric_limits<double>::infinity();

// Amplitudes use the scale on which 4096 is 100 %. Fields a kind has no use for are 0.
Voice binaural(double amp, double carrier, double beat) { return Voice{VOICE_BINAURAL, amp, carrier, beat}; }
Voice pink(double amp) { return Voice{VOICE_PINK, amp, 0, 0}; }
Voice bell(double amp, double carrier) { return Voice{VOICE_BELL, amp, carrier, 0}; }

// A fresh run with quiet displays; out_rate is 44100.
void freshRun() {
  resetState();
  // Tests that check what is displayed set opt_Q back to 0 after this.
  opt_Q = 1;
}

// Appends a period at time whose slot 0 moves from start to end.
Period* addPeriod(int time, Voice start, Voice end) {
  // Periods join the ring in the order of the calls, so the tests add them by ascending time. A
  // period has no end time of its own: it lasts until the next one starts, and the last runs on to
  // the first. The pointer is returned so that a test can fill further slots.
  Period* p = appendPeriod();
  p->time = time;
  p->start[0] = start;
  p->end[0] = end;
  return p;
}
// With equal ends the values hold for the whole period, so the result does not depend on now.
Period* addPeriod(int time, Voice both) { return addPeriod(time, both, both); }

TEST(ChannelConversion, ToIntTruncatesTowardZeroAndClamps) {
  struct Case {
    double in;
    int out;
  } cases[] = {
      {1.9, 1},          {-1.9, -1},      {2147483646.9, 2147483646}, {2147483647.0, INT_MAX},
      {1e10, INT_MAX},   {INF, INT_MAX},  {-2147483648.0, INT_MIN},   {-2147483648.9, INT_MIN},
      {-1e300, INT_MIN}, {-INF, INT_MIN}, {std::nan(""), 0},          {INF - INF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(toInt(c.in), c.out) << "from " << c.in;
}

TEST(ChannelConversion, PhaseStepIsAFractionOfTheFullCycle) {
  freshRun();
  struct Case {
    double hz;
    int step;
  } cases[] = {
      {0, 0},
      {1, 24347},  // 2^30 / 44100, truncated
      {-1, -24347},
      {22050, 1 << 29},
      {-22050, -(1 << 29)},
      {44100, 1 << 30},
      {88200, INT_MAX},  // 2^31 does not fit: clamped
      {-88200, INT_MIN},
      {1e300, INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(phaseStep(c.hz), c.step) << c.hz << " Hz";
  // The step follows the current output rate: a tone at the rate itself makes one full cycle per
  // frame, 2^30, whatever the rate is.
  out_rate = 8000;
  EXPECT_EQ(phaseStep(8000), 1 << 30);
}

TEST(PeriodSearch, InterpolatesLinearlyFromStartToEnd) {
  freshRun();
  // The period lasts two hours, so at 07:00 r is 0.5: amplitude 2048, carrier 200, beat 6, and the
  // two sides run at 203 and 197 Hz. The fractions used are exact in binary, which lets the
  // doubles be compared for equality.
  addPeriod(6 * H, binaural(0, 100, 4), binaural(4096, 300, 8));
  addPeriod(8 * H, binaural(4096, 300, 8));
  struct Case {
    int now;
    double amp, carrier, beat;
  } cases[] = {
      {6 * H, 0, 100, 4},  // r = 0: exactly the start values
      {7 * H, 2048, 200, 6},
      {6 * H + 30 * M, 1024, 150, 5},
  };
  for (const Case& c : cases) {
    now = c.now;
    corrVal(1);
    EXPECT_EQ(per->time, 6 * H);
    EXPECT_EQ(chan[0].voice.amp, c.amp);
    EXPECT_EQ(chan[0].voice.carrier, c.carrier);
    EXPECT_EQ(chan[0].voice.beat, c.beat);
    EXPECT_EQ(chan[0].amp, static_cast<int>(c.amp));
    EXPECT_EQ(chan[0].step_a, phaseStep(c.carrier + c.beat / 2));
    EXPECT_EQ(chan[0].step_b, phaseStep(c.carrier - c.beat / 2));
  }
  // At the next period's start its own start values take over.
  now = 8 * H;
  // The carrier is 300 at the end of the first period as well, so the check of per->time is what
  // proves the move.
  corrVal(1);
  EXPECT_EQ(per->time, 8 * H);
  EXPECT_EQ(chan[0].voice.carrier, 300);
}

TEST(PeriodSearch, PeriodAcrossMidnightHoldsBothSides) {
  freshRun();
  addPeriod(1 * H, pink(0));
  // At 00:30 an hour and a half of the two hours has passed, so r is 0.75 and the amplitude 3072.
  // Midnight gives the same result written as 0 or as DAY_MS.
  addPeriod(23 * H, pink(0), pink(4096));  // runs 23:00 to 01:00
  struct Case {
    int now;
    double amp;  // r x 4096
  } cases[] = {{30 * M, 3072}, {23 * H + 30 * M, 1024}, {0, 2048}, {DAY_MS, 2048}};
  for (const Case& c : cases) {
    now = c.now;
    corrVal(0);
    EXPECT_EQ(per->time, 23 * H) << "at " << c.now;
    EXPECT_EQ(chan[0].voice.amp, c.amp) << "at " << c.now;
  }
}

TEST(PeriodSearch, SinglePeriodRingNeverMovesNorStrikes) {
  freshRun();
  opt_Q = 0;
  Period* only = addPeriod(5 * H, pink(0), pink(4096));
  only->start[1] = only->end[1] = bell(4096, 200);
  testing::internal::CaptureStderr();
  // Times before 05:00 belong to the same period, begun the day before. As per never changes,
  // nothing is shown and no bell is struck, even with corrVal(1).
  for (int t : {5 * H, 17 * H, 4 * H, 0}) {
    now = t;
    corrVal(1);
    EXPECT_EQ(per, only);
    EXPECT_EQ(chan[1].phase_b, 0) << "the bell stays silent";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Twelve of 24 hours have passed, so r is 0.5.
  now = 17 * H;
  corrVal(1);
  EXPECT_EQ(chan[0].voice.amp, 2048);  // r grows over the whole day
}

TEST(PeriodSearch, PassingSeveralPeriodsShowsEachAndStrikesFromTheLast) {
  freshRun();
  opt_Q = 0;
  // Amplitude and carrier differ in each period, so the values found later tell which one struck
  // the bell.
  for (int i = 0; i < 4; ++i) addPeriod(i * H, bell(1000 * (i + 1), 100 * (i + 1)));
  tty_erase = 5;
  now = 2 * H + 30 * M;
  testing::internal::CaptureStderr();
  trackPeriods();  // the loop's tracking shows what the channels report
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(per->time, 2 * H);
  EXPECT_EQ(shown.rfind("     \r* 01:00:00", 0), 0u) << shown;  // the old status line blanked first
  std::size_t first = shown.find("* 01:00:00"), second = shown.find("* 02:00:00");
  EXPECT_LT(first, second) << shown;
  EXPECT_NE(second, std::string::npos) << shown;
  // The period being left is not shown, nor is one not yet reached.
  EXPECT_EQ(shown.find("* 00:00:00"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("* 03:00:00"), std::string::npos) << shown;
  // 3000 is the amplitude of the 02:00 period; a strike left over from 01:00 would show 2000.
  EXPECT_EQ(chan[0].phase_b, 3000);
  EXPECT_EQ(chan[0].voice.carrier, 300);
  EXPECT_EQ(chan[0].step_b, 2205);
}

TEST(PeriodSearch, SilentSearchShowsNothing) {
  freshRun();
  // Displays are on, so the empty output is due to the argument 0 alone.
  opt_Q = 0;
  for (int i = 0; i < 3; ++i) addPeriod(i * H, pink(100));
  now = 2 * H;
  testing::internal::CaptureStderr();
  corrVal(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(per->time, 2 * H);
}

TEST(BellStrike, OnlyWhenThePeriodChanges) {
  freshRun();
  addPeriod(0, bell(4096, 440));
  addPeriod(1 * H, bell(2048, 440));

  now = 10 * M;  // per already holds now: a start inside the period stays silent
  corrVal(1);
  EXPECT_EQ(chan[0].phase_b, 0);
  EXPECT_EQ(chan[0].step_a, phaseStep(440));

  now = 1 * H;  // the change strikes the bell, even from a silent search
  corrVal(0);
  EXPECT_EQ(chan[0].amp, 2048);
  EXPECT_EQ(chan[0].phase_b, 2048);
  EXPECT_EQ(chan[0].step_b, 2205);

  // For a bell, phase_b is the level still ringing and step_b the frames left until the next
  // decay. Odd values make any unwanted write show up.
  chan[0].phase_b = 17;  // partly decayed
  chan[0].step_b = 3;
  chan[0].phase_a = 12345;
  now = 1 * H + 10 * M;
  corrVal(1);
  EXPECT_EQ(chan[0].phase_b, 17) << "no strike without a change";
  EXPECT_EQ(chan[0].step_b, 3);

  // The strike at 01:00 took effect at once because the bell was silent. Here phase_b is not 0, so
  // the new amplitude is kept in strike_amp and the ringing values stay as they are.
  now = 0;  // struck again while it rings: the strike waits for the next zero of its sine
  corrVal(1);
  EXPECT_EQ(chan[0].strike_due, 1);
  EXPECT_EQ(chan[0].strike_amp, 4096);
  EXPECT_EQ(chan[0].phase_b, 17);
  EXPECT_EQ(chan[0].step_b, 3);
  EXPECT_EQ(chan[0].phase_a, 12345);
}

// Phases restart only when the kind changes and the new kind runs on oscillators: binaural, bell,
// isochronic or monaural. A change to noise or off leaves them alone.
TEST(KindChange, ResetsPhasesOnlyForNewOscillators) {
  struct Case {
    VoiceKind from, to;
    bool reset;
  } cases[] = {
      {VOICE_BINAURAL, VOICE_BELL, true},      {VOICE_PINK, VOICE_BINAURAL, true},  {VOICE_OFF, VOICE_BELL, true},
      {VOICE_BELL, VOICE_BINAURAL, true},      {VOICE_BINAURAL, VOICE_PINK, false}, {VOICE_BINAURAL, VOICE_OFF, false},
      {VOICE_BINAURAL, VOICE_BINAURAL, false}, {VOICE_BELL, VOICE_BELL, false},     {VOICE_PINK, VOICE_BROWN, false},
      {VOICE_WHITE, VOICE_BINAURAL, true},     {VOICE_BROWN, VOICE_WHITE, false},   {VOICE_BINAURAL, VOICE_ISO, true},
      {VOICE_ISO, VOICE_MONO, true},           {VOICE_MONO, VOICE_ISO, true},       {VOICE_PINK, VOICE_MONO, true},
      {VOICE_ISO, VOICE_ISO, false},           {VOICE_MONO, VOICE_MONO, false},     {VOICE_ISO, VOICE_PINK, false},
      {VOICE_MONO, VOICE_OFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    freshRun();
    Voice v{c.to, 1000, 200, 10};
    // A ring of one period never strikes, so a change to a bell shows the plain reset, phase_b 0,
    // and not a strike's amplitude.
    addPeriod(0, v);
    chan[0].kind = chan[0].voice.kind = c.from;
    chan[0].phase_a = 111;
    chan[0].phase_b = 222;
    now = 12 * H;
    corrVal(1);
    EXPECT_EQ(chan[0].kind, c.to);
    EXPECT_EQ(chan[0].voice.kind, c.to);
    EXPECT_EQ(chan[0].phase_a, c.reset ? 0 : 111);
    EXPECT_EQ(chan[0].phase_b, c.reset ? 0 : 222);
    if (isNoise(c.to)) {
      EXPECT_EQ(chan[0].amp, 1000) << "a noise takes its amplitude";
    }
  }
}

// An isochronic tone's carrier is oscillator a and its pulse b, at the
// rate's size whichever its sign; a monaural beat's tones are a binaural
// pair's. Both interpolate their three values over the period.
TEST(ChannelUpdate, IsochronicAndMonauralSteps) {
  freshRun();
  addPeriod(0, Voice{VOICE_ISO, 1000, 200, -10});
  corrVal(1);
  EXPECT_EQ(chan[0].step_a, phaseStep(200));
  EXPECT_EQ(chan[0].step_b, phaseStep(10));
  EXPECT_EQ(chan[0].amp, 1000);

  freshRun();
  addPeriod(0, Voice{VOICE_MONO, 1000, 200, 10});
  corrVal(1);
  EXPECT_EQ(chan[0].step_a, phaseStep(205));
  EXPECT_EQ(chan[0].step_b, phaseStep(195));

  freshRun();
  addPeriod(0, Voice{VOICE_ISO, 1000, 200, 10}, Voice{VOICE_ISO, 2000, 300, 4});
  addPeriod(12 * H, Voice{VOICE_ISO, 2000, 300, 4});
  // Halfway through the 12 hours: carrier 250, beat (10 + 4) / 2 = 7, amplitude 1500.
  now = 6 * H;
  corrVal(1);
  EXPECT_DOUBLE_EQ(chan[0].voice.carrier, 250);
  EXPECT_DOUBLE_EQ(chan[0].voice.beat, 7);
  EXPECT_EQ(chan[0].amp, 1500);
  EXPECT_EQ(chan[0].step_b, phaseStep(7));
}

TEST(ChannelUpdate, BeatAboveTwiceTheCarrierRunsTheRightPhaseBackwards) {
  freshRun();
  // The right side runs at 100 - 300 / 2 = -50 Hz, and the sign must survive into the step.
  addPeriod(0, binaural(4096, 100, 300));
  corrVal(1);
  EXPECT_EQ(chan[0].step_a, phaseStep(250));
  EXPECT_EQ(chan[0].step_b, -phaseStep(50));
  EXPECT_LT(chan[0].step_b, 0);
}

TEST(ChannelUpdate, HugeValuesAreClampedAndNaNIsSilent) {
  freshRun();
  Period* p = addPeriod(0, binaural(1e12, 0, 1e12));
  p->start[1] = p->end[1] = binaural(-1e12, -1e300, 0);
  // Both ends are infinite and INT_MAX is expected, so equal ends must come through unblended:
  // weighting one of them by 0 would give NaN, and so 0.
  p->start[2] = p->end[2] = bell(INF, 1e300);
  p->start[3] = pink(100);
  p->end[3] = pink(INF);  // at r = 0 the end weighs 0 x infinity: NaN
  // The second period is needed for the strike, since a lone period never changes.
  addPeriod(12 * H, pink(0));
  per = per->next;  // entering the first period strikes its bell
  now = 0;
  corrVal(0);
  EXPECT_EQ(chan[0].amp, INT_MAX);
  EXPECT_EQ(chan[0].step_a, INT_MAX);
  EXPECT_EQ(chan[0].step_b, INT_MIN);
  EXPECT_EQ(chan[1].amp, INT_MIN);
  EXPECT_EQ(chan[1].step_a, INT_MIN);
  EXPECT_EQ(chan[2].amp, INT_MAX);
  EXPECT_EQ(chan[2].phase_b, INT_MAX);
  EXPECT_EQ(chan[2].step_a, INT_MAX);
  EXPECT_EQ(chan[3].amp, 0);
}

}  // namespace
}  // namespace pelorin
