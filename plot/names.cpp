#include "plot/names.h"

#include "plot/day.h"
#include "sequence/name_def.h"
#include "timeline/merge.h"

namespace pelorin {

namespace {
// A bell of the definition may be silent in the period (see tonesetName).
bool sameVoice(const Voice& def, const Voice& played) {
  return (def.kind == VOICE_BELL && played.kind == VOICE_OFF) || samePlayback(def, played);
}

bool plays(const NameDef* def, const Period* p) {
  for (int i = 0; i < VOICE_SLOTS; ++i)
    if (!sameVoice(def->voices[i], p->start[i])) return false;
  return true;
}
}  // namespace

const char* tonesetName(const Period* p) {
  if (!isSteady(p)) return nullptr;
  for (const NameDef* def = nlist; def; def = def->next)
    if (!def->block && plays(def, p)) return def->name;
  return nullptr;
}

}  // namespace pelorin
