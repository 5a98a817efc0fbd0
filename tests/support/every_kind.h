// Every voice kind, for the tests that go over all of them: the kinds come
// from isVoiceKind, and a new one needs its case in kindWord, which the
// compiler asks for.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace pelorin {

// The sound file that kindWord's beds play, which a test that renders them
// makes beside its sequence.
inline constexpr const char* EVERY_KIND_BED = "every-kind.wav";

// The kinds in the order of their values, off first.
inline std::vector<VoiceKind> everyVoiceKind() {
  std::vector<VoiceKind> kinds;
  for (int value = 0; value < 256; ++value)
    if (isVoiceKind(value)) kinds.push_back(static_cast<VoiceKind>(value));
  return kinds;
}

// A tone-spec word of the kind whose numbers vary with n (0, 1, 2, ...); "-"
// for off. The amplitudes stay small, so that eight voices stay in range.
inline std::string kindWord(VoiceKind kind, int n) {
  std::string amp = "/" + std::to_string(4 + n % 5);
  std::string carrier = std::to_string(120 + 37 * (n % 11));
  std::string beat = (n % 3 == 2 ? "-" : "+") + std::to_string(1 + n % 9) + ".5";
  switch (kind) {
    case VOICE_OFF:
      return "-";
    case VOICE_BINAURAL:
      return carrier + beat + amp;
    case VOICE_PINK:
      return "pink" + amp;
    case VOICE_BELL:
      return "bell+" + std::to_string(300 + 71 * (n % 7)) + amp;
    case VOICE_WHITE:
      return "white" + amp;
    case VOICE_BROWN:
      return "brown" + amp;
    case VOICE_ISO:
      return "iso" + carrier + beat + amp;
    case VOICE_MONO:
      return "mono" + carrier + beat + amp;
    case VOICE_FILE:
      return "file:" + std::string(EVERY_KIND_BED) + amp;
  }
  return "-";
}

}  // namespace pelorin
