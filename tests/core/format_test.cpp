/*
 * Checks the exact text that sprintTime and sprintVoice write into a caller's buffer. Both go
 * through a small helper that fills the buffer with a known byte, makes the call, compares the
 * returned length with strlen and hands back a std::string, so the tests below compare plain
 * strings. Voices are printed either alone or against a comparison voice, where a match gives a
 * mark in place of the values.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace pelorin {
namespace {

// Full amplitude is thus stored as 4096, and the 2048 used below prints as 50.00.
constexpr double PERCENT = 40.96;  // amplitudes are stored as percent x 40.96

std::string timeText(int tim) {
  char out[64];
  // With no zero byte left in the buffer beforehand, the terminator that strlen finds must have
  // been written by the call.
  std::memset(out, 'x', sizeof out);
  int n = sprintTime(out, tim);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  return out;
}

TEST(SprintTime, DropsMillisecondsAndWrapsAtOneDay) {
  EXPECT_EQ(timeText(0), "00:00:00");
  EXPECT_EQ(timeText(999), "00:00:00");
  // 35970 seconds and 999 ms: the seconds stay at 30, so the time is cut, not rounded.
  EXPECT_EQ(timeText(((9 * 60 + 59) * 60 + 30) * 1000 + 999), "09:59:30");
  EXPECT_EQ(timeText(DAY_MS - 1), "23:59:59");
  EXPECT_EQ(timeText(DAY_MS), "00:00:00");
}

std::string voiceText(Voice v, const Voice* cmp = nullptr) {
  // The 16 spare bytes let a slightly overlong text land inside the array and fail the length
  // check below. Being static, the buffer is shared by all calls, hence the refill and the
  // returned copy.
  static char out[VOICE_TEXT_MAX + 16];
  std::memset(out, 'x', sizeof out);
  int n = sprintVoice(out, &v, cmp);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  EXPECT_LT(n, VOICE_TEXT_MAX);
  return out;
}

TEST(SprintVoice, TextFormsOfEachKind) {
  struct Case {
    Voice v;
    const char* text;
  } cases[] = {
      {{VOICE_BINAURAL, 20 * PERCENT, 200, 10}, " 200.00+10.00/20.00"},
      {{VOICE_BINAURAL, 10 * PERCENT, 200, -4}, " 200.00-4.00/10.00"},
      {{VOICE_BINAURAL, 0, 200, 0}, " 200.00+0.00/0.00"},
      {{VOICE_PINK, 30 * PERCENT, 7, 8}, " pink/30.00"},
      {{VOICE_WHITE, 30 * PERCENT, 7, 8}, " white/30.00"},
      {{VOICE_BROWN, 12.5 * PERCENT, 0, 0}, " brown/12.50"},
      {{VOICE_BELL, 10 * PERCENT, 500, 3}, " bell+500.00/10.00"},
      {{VOICE_BELL, 100 * PERCENT, -50.5, 0}, " bell-50.50/100.00"},
      {{VOICE_ISO, 20 * PERCENT, 200, 10}, " iso200.00+10.00/20.00"},
      {{VOICE_ISO, 50 * PERCENT, 300, -7}, " iso300.00-7.00/50.00"},
      {{VOICE_MONO, 20 * PERCENT, 200, 10}, " mono200.00+10.00/20.00"},
      {{VOICE_OFF, 4096, 200, 10}, " -"},
      {{static_cast<VoiceKind>(99), 4096, 200, 10}, " -"},
      // Values the sequence may hold but no ear hears print as the C library
      // prints them.
      {{VOICE_PINK, INFINITY, 0, 0}, " pink/inf"},
      {{VOICE_BINAURAL, 4096, -NAN, -INFINITY}, " -nan-inf/100.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(voiceText(c.v), c.text);
}

TEST(SprintVoice, UnchangedVoiceShowsTheMark) {
  const Voice tone{VOICE_BINAURAL, 2048, 200, 10};
  const Voice pink{VOICE_PINK, 2048, 0, 0};
  const Voice bell{VOICE_BELL, 2048, 500, 0};
  struct Case {
    const char* what;
    Voice v, cmp;
    const char* text;
  } cases[] = {
      {"same tone", tone, tone, "  ::"},
      {"tone amp differs", tone, {VOICE_BINAURAL, 0, 200, 10}, " 200.00+10.00/50.00"},
      {"tone beat differs", tone, {VOICE_BINAURAL, 2048, 200, 11}, " 200.00+10.00/50.00"},
      {"tone carrier differs", tone, {VOICE_BINAURAL, 2048, 201, 10}, " 200.00+10.00/50.00"},
      {"the comparison's kind is not looked at", tone, {VOICE_OFF, 2048, 200, 10}, "  ::"},
      {"pink, frequencies ignored", pink, {VOICE_PINK, 2048, 1, 2}, "  ::"},
      {"pink amp differs", pink, {VOICE_PINK, 2047, 0, 0}, " pink/50.00"},
      {"white, as pink", {VOICE_WHITE, 2048, 0, 0}, {VOICE_WHITE, 2048, 3, 4}, "  ::"},
      {"brown amp differs", {VOICE_BROWN, 2048, 0, 0}, {VOICE_BROWN, 2049, 0, 0}, " brown/50.00"},
      {"bell, beat ignored", bell, {VOICE_BELL, 2048, 500, 9}, "  ::"},
      {"bell carrier differs", bell, {VOICE_BELL, 2048, 501, 0}, " bell+500.00/50.00"},
      {"off is never marked", Voice{}, Voice{}, " -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text comes from v even when the two differ: pink at 2048 against 2047 prints 50.00.
    EXPECT_EQ(voiceText(c.v, &c.cmp), c.text);
  }
}

TEST(SprintVoice, LargestValuesFitTheVoiceBuffer) {
  std::string widest = voiceText({VOICE_BINAURAL, -DBL_MAX, -DBL_MAX, -DBL_MAX});
  // The leading space, two frequencies, the slash and the amplitude. -DBL_MAX takes a sign, 309
  // digits, the point and two decimals, 313 in all; the beat's own minus serves as the joining
  // sign.
  EXPECT_EQ(widest.size(), 1u + 313 + 313 + 1 + 311);  // amp / 40.96 has two digits fewer
  EXPECT_EQ(widest.substr(0, 6), " -1797");
  // " bell" is 5, the carrier a sign, 301 digits and 3 for the decimals, then the slash and an
  // amplitude of 299 digits and 3.
  EXPECT_EQ(voiceText({VOICE_BELL, 1e300, 1e300, 0}).size(), 5u + 305 + 1 + 302);
}

}  // namespace
}  // namespace pelorin
