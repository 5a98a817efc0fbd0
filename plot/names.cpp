#include "plot/names.h"

#include "plot/day.h"
#include "sequence/name_def.h"

namespace pelorin {

namespace {
bool sameVoice(const Voice& def, const Voice& played) {
  if (def.kind == VOICE_BELL && played.kind == VOICE_OFF) return true;
  if (def.kind != played.kind) return false;
  switch (def.kind) {
    case VOICE_BINAURAL: return def.amp == played.amp && def.carrier == played.carrier && def.beat == played.beat;
    case VOICE_PINK: return def.amp == played.amp;
    case VOICE_BELL: return def.amp == played.amp && def.carrier == played.carrier;
    default: return true;
  }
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
