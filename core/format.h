// Text forms of a time of day and of a voice.
#pragma once

#include "core/line_buffers.h"
#include "core/records.h"

namespace pelorin {

// Room that any one voice text needs: three numbers of up to 309 digits each
// with two decimals, signs and separators; or a sound file's path, which a
// line holds, and one such number.
constexpr int VOICE_TEXT_MAX = LINE_SIZE + 1024;

// Room for a time text and its NUL.
constexpr int TIME_TEXT_MAX = 16;

// The word of a noise kind in tone-specs and texts: "pink", "white" or
// "brown"; empty for a kind that is not a noise.
const char* noiseName(VoiceKind kind);

// Writes tim as "hh:mm:ss" (milliseconds dropped) and a NUL into out, which
// holds at least TIME_TEXT_MAX chars; returns the characters written.
int sprintTime(char* out, int tim);

// Writes the text of voice v into out (VOICE_TEXT_MAX chars): its full form,
// or "  ::" when cmp is given and holds the same values; returns the
// characters written.
int sprintVoice(char* out, const Voice* v, const Voice* cmp);

}  // namespace pelorin
