/*
 * Checks the status line written to standard error: the time of day, then one entry per channel,
 * ended by a carriage return so that the next line overwrites it. The tests set the globals now
 * and chan, call status() and compare the captured text. tty_erase carries the width of the last
 * text from one call to the next, which is why several tests print twice and the order of their
 * calls matters.
 */
#include "display/status.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "core/settings.h"
#include "core/timeofday.h"
#include "synth/channels.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

constexpr double PERCENT = 40.96;

std::string statusText() {
  testing::internal::CaptureStderr();
  status();
  return testing::internal::GetCapturedStderr();
}

class Status : public testing::Test {
 protected:
  void SetUp() override {
    resetState();
    // This is 21:05:09.999; the expected 21:05:09 shows that milliseconds are dropped, not
    // rounded.
    now = ((21 * 60 + 5) * 60 + 9) * 1000 + 999;
  }
  void TearDown() override { resetState(); }
};

TEST_F(Status, AllChannelsOffShowOneMark) {
  EXPECT_EQ(statusText(), "  21:05:09 -\r");
  EXPECT_EQ(tty_erase, 12);
}

TEST_F(Status, TrailingSilentChannelsAreLeftOut) {
  chan[1].voice = {VOICE_PINK, 30 * PERCENT, 0, 0};
  chan[2].voice = {VOICE_BINAURAL, 20 * PERCENT, 200, 10};
  // The type alone makes a channel silent: the amplitude of 4096 left in it does not bring it into
  // the line.
  chan[5].voice = {VOICE_OFF, 4096, 1, 1};
  EXPECT_EQ(statusText(), "  21:05:09 - pink/30.00 200.00+10.00/20.00\r");
  // Once channel 7 sounds, the silent channels 3 to 6 before it each need a dash, so that an
  // entry's position still tells its channel.
  chan[7].voice = {VOICE_BELL, 10 * PERCENT, 500, 0};
  EXPECT_EQ(statusText(), "  21:05:09 - pink/30.00 200.00+10.00/20.00 - - - - bell+500.00/10.00\r");
  chan[3].voice = {VOICE_WHITE, 30 * PERCENT, 0, 0};
  chan[4].voice = {VOICE_BROWN, 5 * PERCENT, 0, 0};
  EXPECT_EQ(statusText(), "  21:05:09 - pink/30.00 200.00+10.00/20.00 white/30.00 brown/5.00 - - bell+500.00/10.00\r");
}

TEST_F(Status, ShorterLineBlanksTheRestOfTheLongerOne) {
  chan[0].voice = {VOICE_BINAURAL, 20 * PERCENT, 200, 10};
  chan[1].voice = {VOICE_PINK, 30 * PERCENT, 0, 0};
  std::string longer = statusText();
  EXPECT_EQ(longer, "  21:05:09 200.00+10.00/20.00 pink/30.00\r");
  EXPECT_EQ(tty_erase, 40);

  chan[1].voice = Voice{};
  EXPECT_EQ(statusText(), "  21:05:09 200.00+10.00/20.00" + std::string(11, ' ') + "\r");
  EXPECT_EQ(tty_erase, 29);  // the text, not the blanks

  chan[0].voice = Voice{};
  // The previous text was 29 wide and this one is 12, which leaves 17 blanks; counting the earlier
  // blanks as well would give 28.
  EXPECT_EQ(statusText(), "  21:05:09 -" + std::string(17, ' ') + "\r");
  EXPECT_EQ(tty_erase, 12);
}

TEST_F(Status, QuietModePrintsNothingAndKeepsTheWidth) {
  tty_erase = 17;
  opt_Q = 1;
  EXPECT_EQ(statusText(), "");
  EXPECT_EQ(tty_erase, 17);
}

TEST_F(Status, OverlongLineIsCutTo4095Characters) {
  for (Channel& ch : chan) ch.voice = {VOICE_BINAURAL, DBL_MAX, DBL_MAX, -DBL_MAX};
  std::string huge = statusText();
  ASSERT_EQ(huge.size(), 4096u);
  EXPECT_EQ(huge.substr(0, 16), "  21:05:09 17976");
  EXPECT_EQ(huge.back(), '\r');
  EXPECT_EQ(tty_erase, 4095);

  // The width kept is that of the cut line, so the short line after it pads from 12 up to 4095.
  for (Channel& ch : chan) ch.voice = Voice{};
  std::string after = statusText();
  EXPECT_EQ(after, "  21:05:09 -" + std::string(4095 - 12, ' ') + "\r");
  EXPECT_EQ(tty_erase, 12);
}

TEST_F(Status, EraseBlanksTheShownWidthOnce) {
  tty_erase = 5;
  testing::internal::CaptureStderr();
  eraseStatus();
  // The first call has set the width to 0, so this one adds no output.
  eraseStatus();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "     \r");
  EXPECT_EQ(tty_erase, 0);
}

}  // namespace
}  // namespace pelorin
