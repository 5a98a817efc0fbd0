#include "timeline/transitions.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/settings.h"
#include "core/timeofday.h"
#include "timeline/day_check.h"
#include "timeline/merge.h"
#include "timeline/ring.h"

namespace pelorin {

namespace {
constexpr int TRANSITION_MS = 60000;

void copyVoices(Voice* to, const Voice* from) { std::memcpy(to, from, sizeof(Voice) * VOICE_SLOTS); }

// A slide starts or ends a voice that is present on one side only at
// amplitude 0, its frequencies held.
void matchSlideEnds(Voice* a, Voice* b) {
  if (a->kind == VOICE_OFF && hasLevel(b->kind)) {
    *a = *b;
    a->amp = 0;
  } else if (a->kind != VOICE_OFF && b->kind == VOICE_OFF) {
    *b = *a;
    b->amp = 0;
  }
}

// Whether two voices of the same kind sound the same but for their amplitude,
// as a "-" marker asks of a voice it keeps.
bool sameButAmplitude(const Voice& a, const Voice& b) {
  switch (a.kind) {
    case VOICE_BINAURAL:
    case VOICE_ISO:
    case VOICE_MONO:
      return a.carrier == b.carrier && a.beat == b.beat;
    case VOICE_OFF:
    case VOICE_PINK:
    case VOICE_BELL:
    case VOICE_WHITE:
    case VOICE_BROWN:
    case VOICE_FILE:  // the same file: carriesThrough has seen to that
      return true;
  }
  return true;
}

bool carriesThrough(const Voice& a, const Voice& b, int fo, int fi) {
  if (fo == FADE_SILENCE || fi == FADE_SILENCE || a.kind != b.kind) return false;
  if (a.kind == VOICE_FILE && a.bed != b.bed) return false;  // another file is another sound
  bool match = fo == FADE_MATCH || fi == FADE_MATCH;
  return !match || sameButAmplitude(a, b);
}

// A voice carried through a transition meets its new values halfway, at the
// transition's midpoint; a bell carried through is not struck again.
void meetHalfway(Voice& a, Voice& b, Voice& m_end) {
  switch (a.kind) {
    case VOICE_BELL:
      b.kind = m_end.kind = VOICE_OFF;
      return;
    case VOICE_BINAURAL:
    case VOICE_ISO:
    case VOICE_MONO:
      a.carrier = b.carrier = (a.carrier + b.carrier) / 2.0;
      a.beat = b.beat = (a.beat + b.beat) / 2.0;
      break;
    case VOICE_OFF:
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
    case VOICE_FILE:
      break;
  }
  a.amp = b.amp = (a.amp + b.amp) / 2.0;
}

// Gives every pending transition slot the time of the tone-set that follows it.
void timeTransitions() {
  Period* x = per;
  do {
    if (x->fade_in == TRANS_PENDING) {
      x->time = x->next->time;
      x->fade_in = TRANS_PLACED;
    }
    x = x->next;
  } while (x != per);
}

// Widens every timed slot to 60 s around the incoming tone-set's time, within
// the lengths of the two periods it joins.
void widenTransitions() {
  Period* x = per;
  do {
    if (x->fade_in == TRANS_PLACED) {
      Period* n = x->next;
      int len = t_per0(x->time, n->time);
      if (len < TRANSITION_MS) {
        int half = (TRANSITION_MS - len) / 2;
        int before = std::min(half, t_per0(x->prev->time, x->time));
        int after = std::min(half, t_per0(n->time, n->next->time));
        x->time = (x->time - before + DAY_MS) % DAY_MS;
        n->time = (n->time + after) % DAY_MS;
      }
    }
    x = x->next;
  } while (x != per);
}

// Fills the one transition t (a timed or sliding slot) with start and end
// voices by the fade codes of the two tone-sets it joins, keeping a midpoint
// period where voices pass through silence.
void fillTransition(Period* t) {
  Period* p = t->prev;
  Period* n = t->next;
  Period* m = insertAfter(t);
  m->time = t_mid(t->time, n->time);
  copyVoices(t->start, p->end);
  copyVoices(m->end, n->start);
  bool slide = t->fade_in == TRANS_SLIDE;
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    // Bells of the outgoing set are not struck again; a slide keeps the
    // incoming bells in the incoming set's own period.
    if (!slide && t->start[i].kind == VOICE_BELL) t->start[i].kind = VOICE_OFF;
    if (slide && m->end[i].kind == VOICE_BELL) m->end[i].kind = VOICE_OFF;
  }
  int fo = p->fade_out, fi = n->fade_in;
  if (slide) {
    fo = fi = FADE_BLEND;
    for (int i = 0; i < VOICE_SLOTS; ++i) matchSlideEnds(&t->start[i], &m->end[i]);
  }
  copyVoices(t->end, t->start);
  copyVoices(m->start, m->end);
  bool through_silence = false;
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    Voice& a = t->end[i];
    Voice& b = m->start[i];
    if (carriesThrough(a, b, fo, fi)) {
      meetHalfway(a, b, m->end[i]);
    } else {
      through_silence = true;
      a.amp = b.amp = 0;
      if (b.kind == VOICE_BELL) {
        // The incoming bell rings at the midpoint, not again at its set's start.
        b.amp = m->end[i].amp;
        n->start[i].kind = n->end[i].kind = VOICE_OFF;
      }
    }
  }
  if (!through_silence) {
    copyVoices(t->end, m->end);
    removePeriod(m);
  }
}

// Fills every transition slot of the ring.
void fillTransitions() {
  // A slide out of the first tone-set copies that set's end voices, whose bells
  // the transition into the set (the last of the walk) moves to its own
  // midpoint. Filled before it, the slide would strike those bells a second
  // time 15 s later; filled after it, the bells ring once, as they do for
  // every other tone-set that slides.
  Period* first_slide = per->next->fade_in == TRANS_SLIDE ? per->next : nullptr;
  Period* x = per;
  do {
    Period* next = x->next;
    if (x->fade_in < 0 && x != first_slide) fillTransition(x);  // the walk skips the midpoint it inserts
    x = next;
  } while (x != per);
  if (first_slide) fillTransition(first_slide);
}
}  // namespace

void correctPeriods() {
  timeTransitions();
  widenTransitions();
  fillTransitions();
  // Merging joins equal periods across times that run backwards (08:00 a,
  // 07:00 b, 09:00 a), which would hide the extra day from the check: the
  // ring as written is measured too, and refused with its own intervals.
  std::optional<std::string> as_written = ringIsSingle() ? std::nullopt : overlongIntervals();
  if (!ringIsSingle()) mergePeriods();
  if (!ringIsSingle()) checkDayLength();
  refuseOverlongDay(as_written);
}

}  // namespace pelorin
