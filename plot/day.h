// The final timeline laid out over one day, as the picture needs it: from an
// origin, a time of day, once around to the same time.
#pragma once

#include <vector>

#include "core/records.h"

namespace pelorin {

// The units that the picture lays its day out in, in ms.
constexpr int MINUTE_MS = 60000;
constexpr int HOUR_MS = 3600000;

// One stretch of a period that lies within the picture's day: a period that
// runs across the origin gives two pieces. r0 and r1 are the period's
// interpolation weights at the piece's two ends.
struct DayPiece {
  const Period* period;
  int t0;  // ms from the origin, 0 to DAY_MS - 1
  int t1;  // ms from the origin, t0 < t1 <= DAY_MS
  double r0;
  double r1;
};

// A bell strike: the period that begins at time strikes the bell in slot.
struct BellStrike {
  int slot;
  int time;
  double amp;
  double carrier;
};

// The periods of the ring at per, from the earliest of the day once around.
std::vector<const Period*> periodsInDayOrder();

// The ms from p's start to its successor's; a ring of one period lasts a day.
int periodLength(const Period* p);

// The time of day at which the picture starts: the whole hour at or before
// the end of the longest silence of the day, so that what sounds is drawn in
// one piece; without any silence (or any sound), the hour before the first
// time line, so that the picture reads in the order of the sequence file.
int pictureOrigin(const std::vector<const Period*>& periods, const std::vector<BellStrike>& strikes);

// The ms from origin forward to the time of day time, 0 to DAY_MS - 1.
int sinceOrigin(int time, int origin);

// Every period cut at the origin into pieces, ordered from the origin on.
std::vector<DayPiece> dayPieces(const std::vector<const Period*>& periods, int origin);

// The amplitude the slot plays at weight r of p, in percent: binaural tones
// and the noises move from the start to the end amplitude; bells and silent
// slots give 0. Values that are not finite show as 0.
double ampAt(const Period* p, int slot, double r);

// The beat and the carrier of a binaural slot at weight r of p.
double beatAt(const Period* p, int slot, double r);
double carrierAt(const Period* p, int slot, double r);

// True when some voice is heard somewhere in the piece.
bool pieceSounds(const DayPiece& piece);

// True when p changes nothing over its length.
bool isSteady(const Period* p);

// True when the start of p is the midpoint of a transition at which some voice
// passes through silence; dips[slot] tells which voices do.
bool isMidpoint(const Period* p, bool dips[VOICE_SLOTS]);

// The bells that strike over the day: at the start of every period whose start
// voice is a bell, when the ring holds more than one period.
std::vector<BellStrike> bellStrikes(const std::vector<const Period*>& periods);

// True when the slot sounds in the start voices of some period.
bool slotUsed(const std::vector<const Period*>& periods, int slot);

}  // namespace pelorin
