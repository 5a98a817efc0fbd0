/*
 * Turns clock times and voices into short texts for display. sprintVoice picks a layout by the
 * voice's kind, taking noise words from noiseName and file paths from the bed table, and first
 * checks cmp for values that allow the short mark. Both writers pass snprintf the header's size
 * constants, not the real size of out, so the caller must provide that much room.
 */
#include "core/format.h"

#include <cstdio>

#include "core/bed_files.h"

namespace pelorin {

namespace {
int sameText(char* out) { return std::snprintf(out, VOICE_TEXT_MAX, "  ::"); }
}  // namespace

const char* noiseName(VoiceKind kind) {
  switch (kind) {
    case VOICE_PINK:
      return "pink";
    case VOICE_WHITE:
      return "white";
    case VOICE_BROWN:
      return "brown";
    case VOICE_OFF:
    case VOICE_BINAURAL:
    case VOICE_BELL:
    case VOICE_ISO:
    case VOICE_MONO:
    case VOICE_FILE:
      return "";
  }
  return "";
}

// Hours wrap at a day: 90000000 ms, 25 hours, gives "01:00:00".
int sprintTime(char* out, int tim) {
  return std::snprintf(out, TIME_TEXT_MAX, "%02d:%02d:%02d", (tim % DAY_MS) / 3600000, (tim % 3600000) / 60000,
                       (tim % 60000) / 1000);
}

int sprintVoice(char* out, const Voice* v, const Voice* cmp) {
  switch (v->kind) {
    case VOICE_BINAURAL:
      // The doubles are compared exactly, so a change too small for two decimals still prints in
      // full.
      if (cmp && cmp->carrier == v->carrier && cmp->beat == v->beat && cmp->amp == v->amp) return sameText(out);
      // The beat's forced sign also separates it from the carrier: 200, 10 and amp 409.6 give "
      // 200.00+10.00/10.00".
      return std::snprintf(out, VOICE_TEXT_MAX, " %.2f%+.2f/%.2f", v->carrier, v->beat, v->amp / AMP_SCALE);
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      if (cmp && cmp->amp == v->amp) return sameText(out);
      return std::snprintf(out, VOICE_TEXT_MAX, " %s/%.2f", noiseName(v->kind), v->amp / AMP_SCALE);
    case VOICE_BELL:
      if (cmp && cmp->carrier == v->carrier && cmp->amp == v->amp) return sameText(out);
      return std::snprintf(out, VOICE_TEXT_MAX, " bell%+.2f/%.2f", v->carrier, v->amp / AMP_SCALE);
    case VOICE_ISO:
    case VOICE_MONO:
      if (cmp && cmp->carrier == v->carrier && cmp->beat == v->beat && cmp->amp == v->amp) return sameText(out);
      return std::snprintf(out, VOICE_TEXT_MAX, " %s%.2f%+.2f/%.2f", v->kind == VOICE_ISO ? "iso" : "mono", v->carrier,
                           v->beat, v->amp / AMP_SCALE);
    case VOICE_FILE:
      if (cmp && cmp->bed == v->bed && cmp->amp == v->amp) return sameText(out);
      return std::snprintf(out, VOICE_TEXT_MAX, " file:%s/%.2f", bedWritten(v->bed), v->amp / AMP_SCALE);
    case VOICE_OFF:
      break;
  }
  // An off slot ignores cmp and gives the dash even when both are off.
  return std::snprintf(out, VOICE_TEXT_MAX, " -");
}

}  // namespace pelorin
