/*
 * Builds the SVG document as one string, appended to in drawing order, so that later elements
 * cover earlier ones. plotTimeline first works out the data and the sizes, then has the parts
 * written: definitions, heading, the whole day, the detail if there is one, and the legend. A
 * Place pairs a view with its top edge, which lets the same functions draw both views; xAt turns
 * ms from the origin into x, and levelY turns percent into y. Gradients and patterns are defined
 * once near the top and used by id further down, so both sides have to form the same ids.
 */
#include "plot/picture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/bed_files.h"
#include "core/format.h"
#include "core/version.h"
#include "plot/colors.h"
#include "plot/day.h"
#include "plot/names.h"
#include "plot/svg.h"
#include "plot/view.h"

namespace pelorin {

namespace {

// Lengths are in SVG user units. The plot area is 1400 - 132 - 28 = 1240 wide and runs from x =
// 132 to x = 1372; the margin on its left holds the lane names and the level figures.
constexpr double WIDTH = 1400;
constexpr double LEFT = 132;
constexpr double RIGHT = 28;
constexpr double PLOT_W = WIDTH - LEFT - RIGHT;
constexpr double FIRST_VIEW_Y = 74;
constexpr double RIBBON_H = 34;
constexpr double LANES_GAP = 12;  // between the period band and the first lane
constexpr double AXIS_H = 28;     // the time labels below the lanes
constexpr double DETAIL_CAPTION_H = 40;
constexpr double LANE_H = 70;
constexpr double LANE_GAP = 12;
constexpr double LANE_HEADROOM = 18;      // room above the loudest level for the labels
// The tests use >, so a changing period of exactly 60000 ms is still a transition.
constexpr int TRANSITION_MAX_MS = 60000;  // longer changing periods are slides

// The slot counts from 0, while the texts and ids in the picture show slot + 1.
struct Lane {
  int slot;
  double scale;  // the percent at the top of the amplitude range
};

// What the drawing functions share. plotTimeline fills the fields in an order that matters, as
// later ones are computed from earlier ones. The periods and the pieces point into the ring, which
// must stay alive and unchanged until the string is done. detail is read only when has_detail is
// true.
struct Picture {
  std::vector<const Period*> periods;
  std::vector<DayPiece> pieces;
  std::vector<BellStrike> strikes;
  std::vector<Lane> lanes;
  int origin;  // the time of day at the left edge
  View day;
  View detail;
  bool has_detail;
  double height;
  std::string svg;
};

// Where one view is drawn: its window and its top.
struct Place {
  const View* view;
  double top;
};

// In a window from 0 to 86400000 ms, the time 43200000 lands at 132 + 1240 * 0.5 = 752. The window
// must not be empty, since its length is the divisor.
double xAt(const Place& at, double ms) {
  return LEFT + PLOT_W * ((ms - at.view->w0) / static_cast<double>(at.view->w1 - at.view->w0));
}

// The x of a time of day.
double timeX(const Picture& pic, const Place& at, int time) { return xAt(at, sinceOrigin(time, pic.origin)); }

// A view's bounds count from the origin, so a time of day has to go through sinceOrigin before it
// is compared with them.
bool timeInView(const Picture& pic, const Place& at, int time) {
  return inView(*at.view, sinceOrigin(time, pic.origin));
}

double ribbonY(const Place& at) { return at.top; }

// In the day view, whose top is 74, lane 0 starts at 74 + 34 + 12 = 120 and lane 1 at 120 + 82 =
// 202.
double laneTop(const Place& at, std::size_t k) {
  return at.top + RIBBON_H + LANES_GAP + static_cast<double>(k) * (LANE_H + LANE_GAP);
}

// The last lane has no gap below it, hence the one LANE_GAP taken off: two lanes give 34 + 12 +
// 164 - 12 + 28 = 226. Both views show the same lanes, so the height holds for either.
double viewHeight(const Picture& pic) {
  return RIBBON_H + LANES_GAP + static_cast<double>(pic.lanes.size()) * (LANE_H + LANE_GAP) - LANE_GAP + AXIS_H;
}

// y grows downwards, so a louder level has a smaller y. With a lane top of 120 and a scale of 100,
// 50 percent lies at 190 - 52 * 0.5 = 164. The min keeps a level above the scale out of the label
// room. The scale must be positive, which niceCeiling sees to.
double levelY(double lane_top, const Lane& lane, double percent) {
  double base = lane_top + LANE_H;
  double range = LANE_H - LANE_HEADROOM;
  return base - range * std::min(percent / lane.scale, 1.0);
}

// The smallest of 1, 2, 2.5, 5 times a power of ten that holds percent.
double niceCeiling(double percent) {
  // Written as a negated test so that NaN is caught along with 0; a lane without any level still
  // gets a scale it can be divided by.
  if (!(percent > 0)) return 1;
  // For 37 the power is 10 and the steps give 10, 20, 25 and 50, so the answer is 50; for 0.3 the
  // power is 0.1 and the answer 0.5.
  double power = std::pow(10.0, std::floor(std::log10(percent)));
  // The step 10 serves levels above five times the power, such as 70, which gives 100. The small
  // tolerance stops a rounding error from lifting a level that lies on a step to the next one, 20
  // to 25 for instance.
  for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (step * power >= percent * (1 - 1e-12)) return step * power;
  return 10 * power;
}

// The ends of the pieces are enough, as no level between them is higher than both. Bells have no
// level in ampAt, so their strikes are looked at separately.
double loudestOf(const Picture& pic, int slot) {
  double loudest = 0;
  for (const DayPiece& piece : pic.pieces)
    loudest = std::max({loudest, ampAt(piece.period, slot, piece.r0), ampAt(piece.period, slot, piece.r1)});
  for (const BellStrike& strike : pic.strikes)
    if (strike.slot == slot) loudest = std::max(loudest, strike.amp);
  return loudest;
}

// Needs the periods, the pieces and the strikes in place. The lanes come out in slot order, and
// there is at least one afterwards, which viewHeight and viewBottom rely on.
void chooseLanes(Picture& pic) {
  for (int slot = 0; slot < VOICE_SLOTS; ++slot)
    if (slotUsed(pic.periods, slot)) pic.lanes.push_back({slot, niceCeiling(loudestOf(pic, slot))});
  // A day of silence still gets a lane, so that the picture says so.
  if (pic.lanes.empty()) pic.lanes.push_back({0, 1});
}

// The Place points into pic, so it must not outlive it or be used after pic has moved.
Place dayPlace(const Picture& pic) { return {&pic.day, FIRST_VIEW_Y}; }

// With one lane a view is 144 high, which puts the detail at 74 + 144 + 40 = 258. The result
// changes with the number of lanes, so it is asked for only after chooseLanes.
Place detailPlace(const Picture& pic) { return {&pic.detail, FIRST_VIEW_Y + viewHeight(pic) + DETAIL_CAPTION_H}; }

void measure(Picture& pic) {
  double bottom = FIRST_VIEW_Y + viewHeight(pic);
  if (pic.has_detail) bottom += DETAIL_CAPTION_H + viewHeight(pic);
  // The 60 units at the foot hold the legend, which writeLegend places from the height upwards.
  // One lane without a detail gives 74 + 144 + 60 = 278.
  pic.height = bottom + 60;
}

// cmp may be null; otherwise each slot is handed to sprintVoice together with the same slot of
// cmp.
std::string voicesText(const Voice* voices, const Voice* cmp) {
  std::string text;
  char out[VOICE_TEXT_MAX];
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    sprintVoice(out, &voices[i], cmp ? &cmp[i] : nullptr);
    text += out;
  }
  return text;
}

// One line for each end of the period, the end voices written against the start voices. The result
// is already escaped, so callers put it into the document as it is; escaping it again would show
// the entities as text.
std::string periodTooltip(const Period* p) {
  char from[TIME_TEXT_MAX], to[TIME_TEXT_MAX];
  sprintTime(from, p->time);
  sprintTime(to, p->next->time);
  return xmlEscape(std::string(from) + " " + voicesText(p->start, nullptr) + "\n" + to + " " +
                   voicesText(p->end, p->start));
}

// A kind's place and words in a lane's summary of the kinds it plays; an off
// slot has none.
struct SummaryEntry {
  int rank;
  const char* words;
};

// A bed's entry is its file, after the kinds, in the order the files were
// first named.
SummaryEntry summaryEntry(const Voice& v) {
  switch (v.kind) {
    case VOICE_BINAURAL:
      return {0, "binaural"};
    case VOICE_ISO:
      return {1, "isochronic"};
    case VOICE_MONO:
      return {2, "monaural"};
    case VOICE_PINK:
      return {3, "pink noise"};
    case VOICE_WHITE:
      return {4, "white noise"};
    case VOICE_BROWN:
      return {5, "brown noise"};
    case VOICE_BELL:
      return {6, "bell"};
    case VOICE_FILE:
      // The fixed kinds take ranks 0 to 6, so bed 0 gets rank 7 and different beds get different
      // ranks.
      return {7 + v.bed, bedWritten(v.bed)};
    case VOICE_OFF:
      break;
  }
  return {-1, nullptr};
}

// The map drops repeats and sorts by rank, not by time of day: a slot that plays pink noise in the
// morning and a binaural tone at night reads "binaural, pink noise". Only the start voices are
// consulted.
std::string kindSummary(const Picture& pic, int slot) {
  std::map<int, const char*> kinds;  // by rank
  for (const Period* p : pic.periods) {
    SummaryEntry entry = summaryEntry(p->start[slot]);
    if (entry.words) kinds[entry.rank] = entry.words;
  }
  std::string text;
  for (const auto& [rank, words] : kinds) {
    if (!text.empty()) text += ", ";
    text += words;
  }
  return text.empty() ? "silent" : text;
}

// The height goes into the root element, so measure must have run. The viewBox repeats the width
// and height, which makes one user unit one pixel at the picture's natural size.
void openDocument(Picture& pic, const std::string& title) {
  pic.svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  pic.svg += textf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"DejaVu Sans, Verdana, Helvetica, Arial, sans-serif\">\n",
      WIDTH, pic.height, WIDTH, pic.height);
  pic.svg += "<title>" + xmlEscape(title) + ": 24-hour timeline</title>\n";
  pic.svg +=
      "<desc>Time of day runs left to right. The top band shows the periods of the timeline; "
      "below it each voice slot has a lane with its amplitude over the day.</desc>\n";
}

// The offset is the fraction of the window that has passed at ms: 0 at its left edge, 1 at its
// right.
void addGradientStop(std::string& svg, const View& view, double ms, const std::string& color) {
  svg += textf("<stop offset=\"%.6f\" stop-color=\"%s\"/>", (ms - view.w0) / (view.w1 - view.w0), color.c_str());
}

// A bell or an off slot has level 0, so its colour shows only in the line along the foot of the
// lane, not as an area.
std::string pieceColor(const Period* p, int slot, double r) {
  switch (p->start[slot].kind) {
    case VOICE_BINAURAL:
    case VOICE_ISO:
    case VOICE_MONO:
      return beatColor(beatAt(p, slot, r));
    case VOICE_PINK:
      return PINK_COLOR;
    case VOICE_WHITE:
      return WHITE_COLOR;
    case VOICE_BROWN:
      return BROWN_COLOR;
    case VOICE_FILE:
      return BED_COLOR;
    case VOICE_OFF:
    case VOICE_BELL:
      break;
  }
  return QUIET_COLOR;
}

// Used both where a gradient is defined and where it is referred to. The view's id is part of it
// because the two views need separate gradients: the stops are fractions of different windows.
std::string fillId(const View& view, const Lane& lane) { return textf("fill-%s-%d", view.id, lane.slot + 1); }

// The lane's fill runs along the day: each piece gets the colour of its
// beat, and a slide passes through the colours of the beats it sweeps.
void laneGradient(Picture& pic, const View& view, const Lane& lane) {
  // In user space the gradient runs across the plot area whatever shape uses it. Measured by the
  // shape's own box instead, it could not paint a level line, whose box has no height.
  pic.svg += textf(
      "<linearGradient id=\"%s\" gradientUnits=\"userSpaceOnUse\" x1=\"%.2f\" y1=\"0\" "
      "x2=\"%.2f\" y2=\"0\">",
      fillId(view, lane).c_str(), LEFT, LEFT + PLOT_W);
  for (const DayPiece& piece : view.pieces) {
    // Beat colours do not follow the beat linearly, so a long piece gets nine stops: a sweep from
    // 10 to 2 Hz takes its colours at 10, 9, 8 and so on down to 2. A short piece has only its two
    // ends. Where two pieces meet, both place a stop at the same offset, and a difference between
    // them shows as a sharp edge.
    int steps = piece.t1 - piece.t0 > TRANSITION_MAX_MS ? 8 : 1;
    for (int k = 0; k <= steps; ++k) {
      double f = static_cast<double>(k) / steps;
      double ms = piece.t0 + (piece.t1 - piece.t0) * f;
      addGradientStop(pic.svg, view, ms, pieceColor(piece.period, lane.slot, piece.r0 + (piece.r1 - piece.r0) * f));
    }
  }
  pic.svg += "</linearGradient>\n";
}

// Looks at the start voices, as writeKindOverlays does when it picks a pattern, so a pattern in
// use is also defined.
bool dayHolds(const Picture& pic, VoiceKind kind) {
  for (const Period* p : pic.periods)
    for (const Voice& v : p->start)
      if (v.kind == kind) return true;
  return false;
}

// The pattern laid over a kind's stretches of a lane, on the colour of its
// beat: an isochronic tone's in upright bars like its pulses, a monaural
// beat's in level stripes; none for a kind its colour tells.
const char* kindPattern(VoiceKind kind) {
  switch (kind) {
    case VOICE_ISO:
      return "iso-pulses";
    case VOICE_MONO:
      return "mono-beat";
    case VOICE_OFF:
    case VOICE_BINAURAL:
    case VOICE_PINK:
    case VOICE_BELL:
    case VOICE_WHITE:
    case VOICE_BROWN:
    case VOICE_FILE:
      break;
  }
  return nullptr;
}

// The patterns of the kinds the day holds, and of those alone, so that a
// picture without them stays as it was.
void writeKindPatterns(Picture& pic) {
  // Each tile is 6 wide with a bar of 3, so half of the beat's colour stays uncovered between the
  // bars.
  if (dayHolds(pic, VOICE_ISO))
    pic.svg += textf(
        "<pattern id=\"%s\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
        "<rect width=\"3\" height=\"6\" fill=\"%s\" fill-opacity=\"0.6\"/></pattern>\n",
        kindPattern(VOICE_ISO), PAPER);
  // Stripes 2 high in a tile of 6 leave two thirds of the height uncovered.
  if (dayHolds(pic, VOICE_MONO))
    pic.svg += textf(
        "<pattern id=\"%s\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
        "<rect width=\"6\" height=\"2\" fill=\"%s\" fill-opacity=\"0.6\"/></pattern>\n",
        kindPattern(VOICE_MONO), PAPER);
}

// The gradients take the lanes and views as final: a lane added later would refer to a fill that
// does not exist.
void writeDefs(Picture& pic) {
  pic.svg += "<defs>\n";
  for (const Lane& lane : pic.lanes) laneGradient(pic, pic.day, lane);
  if (pic.has_detail)
    for (const Lane& lane : pic.lanes) laneGradient(pic, pic.detail, lane);
  pic.svg += textf(
      "<pattern id=\"slide-hatch\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"%s\"/>"
      "<rect width=\"3\" height=\"8\" fill=\"%s\"/></pattern>\n",
      SLIDE_HATCH_BG, SLIDE_HATCH_STRIPE);
  writeKindPatterns(pic);
  // Without gradientUnits the scale stretches over the box of the shape that uses it, so it fits
  // the 300-wide bar of the legend and its 18-wide swatches alike.
  pic.svg += "<linearGradient id=\"beat-scale\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">";
  for (int k = 0; k <= 16; ++k) {
    double f = k / 16.0;
    // Equal steps of f are equal ratios of beat: f = 0 gives 1 Hz, f = 0.5 about 5.9 Hz and f = 1
    // gives 35 Hz. writeLegend places its figures by the inverse formula, so the two must change
    // together.
    double beat = BEAT_SCALE_MIN * std::pow(BEAT_SCALE_MAX / BEAT_SCALE_MIN, f);
    pic.svg += textf("<stop offset=\"%.4f\" stop-color=\"%s\"/>", f, beatColor(beat).c_str());
  }
  pic.svg += "</linearGradient>\n</defs>\n";
}

// "1 period", "2 periods": a count with the word that agrees with it.
std::string countOf(std::size_t n, const char* one, const char* many) {
  return textf("%zu %s", n, n == 1 ? one : many);
}

void writeHeading(Picture& pic, const std::string& title) {
  std::size_t slides = 0, transitions = 0, steady = 0;
  // Sorted by the same tests as in writeRibbon, so the counts match what is drawn. Periods are
  // counted rather than pieces, so one that the origin cuts in two counts once.
  for (const Period* p : pic.periods) {
    if (isSteady(p))
      ++steady;
    else if (periodLength(p) > TRANSITION_MAX_MS)
      ++slides;
    else
      ++transitions;
  }
  // The ground is opaque and covers the whole picture, so it has to come before everything
  // visible.
  pic.svg += textf("<rect width=\"%.0f\" height=\"%.0f\" fill=\"%s\"/>\n", WIDTH, pic.height, PAPER);
  pic.svg += textf("<text x=\"%.0f\" y=\"34\" font-size=\"20\" font-weight=\"bold\" fill=\"%s\">%s</text>\n", LEFT, INK,
                   xmlEscape(title).c_str());
  pic.svg += textf(
      "<text x=\"%.0f\" y=\"56\" font-size=\"12\" fill=\"%s\">24-hour timeline: %s, %zu steady, %s, %zu sliding, "
      "%s</text>\n",
      LEFT, MUTED, countOf(pic.periods.size(), "period", "periods").c_str(), steady,
      countOf(transitions, "in transition", "in transitions").c_str(), slides,
      countOf(pic.strikes.size(), "bell strike", "bell strikes").c_str());
  pic.svg +=
      textf("<text x=\"%.0f\" y=\"34\" font-size=\"11\" fill=\"%s\" text-anchor=\"end\">pelorin-plot %s</text>\n",
            WIDTH - RIGHT, MUTED, PELORIN_VERSION);
}

// The foot of the last lane, without the axis labels. With no lanes the index would wrap around;
// chooseLanes rules that out.
double viewBottom(const Picture& pic, const Place& at) { return laneTop(at, pic.lanes.size() - 1) + LANE_H; }

// ms counts from the origin, so the sum can pass midnight: an origin of 20:00 and 6 hours give
// 02:00.
std::string clockAt(const Picture& pic, int ms) { return clockText((pic.origin + ms) % DAY_MS); }

void writeTimeGrid(Picture& pic, const Place& at) {
  const View& view = *at.view;
  double top = laneTop(at, 0) - 4, bottom = viewBottom(pic, at) + 6;
  pic.svg += "<g class=\"time-grid\">\n";
  // Both edges of the window are included when its length is a multiple of the tick. The tick must
  // be positive, or the loop would not end.
  for (int ms = view.w0; ms <= view.w1; ms += view.tick_ms) {
    // Strong lines go by the clock, not by the distance from the left edge: with an origin of
    // 21:00 and hourly ticks, the first strong line is the fourth, at midnight.
    int clock = (pic.origin + ms) % DAY_MS;
    // Whole hours stand out in a detail, the four quarters of the day in the whole day.
    bool major = view.tick_ms < HOUR_MS ? clock % HOUR_MS == 0 : clock % (6 * HOUR_MS) == 0;
    double x = xAt(at, ms);
    pic.svg += textf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%s\"/>\n", x,
                     top, x, bottom, major ? GRID_MAJOR : GRID_MINOR, major ? "1" : "0.8");
  }
  pic.svg += "</g>\n";
}

// Writes the name and the times as room allows, with 4 units kept free on either side. Both fit:
// two lines, at 15 and 28. Only one is written: it sits in the middle, at 21.
void ribbonLabel(Picture& pic, const Place& at, double x0, double x1, const std::string& name, const std::string& times,
                 const char* name_class) {
  double room = x1 - x0 - 8;
  double cx = (x0 + x1) / 2;
  double y = ribbonY(at);
  bool name_fits = !name.empty() && textWidth(name, 11) <= room;
  bool times_fit = textWidth(times, 9.5) <= room;
  if (name_fits)
    pic.svg += textf(
        "<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" font-weight=\"bold\" fill=\"%s\" "
        "text-anchor=\"middle\" class=\"%s\">%s</text>\n",
        cx, y + (times_fit ? 15 : 21), INK, name_class, xmlEscape(name).c_str());
  // The times stand alone only for a period without a name; if there is a name that does not fit,
  // neither is written.
  if (times_fit && (name_fits || name.empty()))
    pic.svg += textf(
        "<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"middle\" "
        "class=\"period-time\">%s</text>\n",
        cx, y + (name_fits ? 28 : 21), MUTED, times.c_str());
}

void writeRibbon(Picture& pic, const Place& at) {
  pic.svg += "<g class=\"periods\">\n";
  // Counts the steady pieces only, so two of them separated by a transition still get different
  // shades.
  int shade = 0;
  double y = ribbonY(at);
  for (const DayPiece& piece : at.view->pieces) {
    const Period* p = piece.period;
    double x0 = xAt(at, piece.t0), x1 = xAt(at, piece.t1);
    // The times and the tooltip describe the whole period, so a piece cut off at a view's edge
    // still tells when its period really begins and ends.
    std::string times = clockText(p->time) + "\xe2\x80\x93" + clockText(p->next->time);
    std::string tip = periodTooltip(p);
    if (isSteady(p)) {
      const char* name = tonesetName(p);
      pic.svg += textf(
          "<rect class=\"period\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">"
          "<title>%s</title></rect>\n",
          x0, y, x1 - x0, RIBBON_H, shade++ % 2 ? PERIOD_SHADE_DARK : PERIOD_SHADE_LIGHT, tip.c_str());
      ribbonLabel(pic, at, x0, x1, name ? name : "", times, "period-name");
    } else if (periodLength(p) > TRANSITION_MAX_MS) {
      pic.svg += textf(
          "<rect class=\"slide\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
          "fill=\"url(#slide-hatch)\"><title>slide\n%s</title></rect>\n",
          x0, y, x1 - x0, RIBBON_H, tip.c_str());
      ribbonLabel(pic, at, x0, x1, "slide", times, "slide-name");
    } else {
      // A transition lasts a minute at most, a pixel across the whole day, so
      // it is drawn at least that wide to stay visible.
      double w = std::max(x1 - x0, 1.5);
      pic.svg += textf(
          "<rect class=\"transition\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
          "fill=\"%s\"><title>transition\n%s</title></rect>\n",
          x0, y, w, RIBBON_H, TRANSITION_COLOR, tip.c_str());
    }
  }
  pic.svg += "</g>\n";
}

// The closed form starts and ends on the lane's base line and is filled; the open form is the
// level alone, so that its stroke does not run along the sides and the base.
std::string lanePath(const Place& at, double top, const Lane& lane, bool closed) {
  double base = top + LANE_H;
  std::string d = closed ? textf("M%.2f %.2f", LEFT, base) : "";
  for (const DayPiece& piece : at.view->pieces) {
    // Two points describe a piece, as its level is linear. Where the next piece starts at another
    // level, the line to its first point, at the same x, is a vertical step. The open form has
    // nothing in d yet, so its first point becomes the M.
    d += textf("%s%.2f %.2f L%.2f %.2f", d.empty() ? "M" : " L", xAt(at, piece.t0),
               levelY(top, lane, ampAt(piece.period, lane.slot, piece.r0)), xAt(at, piece.t1),
               levelY(top, lane, ampAt(piece.period, lane.slot, piece.r1)));
  }
  if (closed) d += textf(" L%.2f %.2f Z", LEFT + PLOT_W, base);
  return d;
}

void writeLaneFrame(Picture& pic, double top, const Lane& lane) {
  double base = top + LANE_H;
  // This is always 18 units below the lane's top, the headroom kept for labels; the figure beside
  // it tells which percent it stands for.
  double top_level = levelY(top, lane, lane.scale);
  pic.svg += textf("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"3\" fill=\"%s\"/>\n", LEFT, top,
                   PLOT_W, LANE_H, LANE_BG);
  pic.svg += textf(
      "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
      "stroke-dasharray=\"3 3\"/>\n",
      LEFT, top_level, LEFT + PLOT_W, top_level, LEVEL_LINE);
  pic.svg += textf("<text x=\"12\" y=\"%.2f\" font-size=\"13\" font-weight=\"bold\" fill=\"%s\">Voice %d</text>\n",
                   top + 20, INK, lane.slot + 1);
  // A summary can hold the name of a sound file, which may contain characters that XML reserves,
  // hence the escaping.
  pic.svg += textf("<text x=\"12\" y=\"%.2f\" font-size=\"10.5\" fill=\"%s\">%s</text>\n", top + 36, MUTED,
                   xmlEscape(kindSummary(pic, lane.slot)).c_str());
  pic.svg += textf("<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"end\">%s%%</text>\n",
                   LEFT - 6, top_level + 3, MUTED, shortNumber(lane.scale).c_str());
  pic.svg += textf("<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"end\">0</text>\n", LEFT - 6,
                   base, MUTED);
}

// The pattern of each stretch of a kind that has one, over the lane's fill.
void writeKindOverlays(Picture& pic, const Place& at, double top, const Lane& lane) {
  double base = top + LANE_H;
  for (const DayPiece& piece : at.view->pieces) {
    const char* pattern = kindPattern(piece.period->start[lane.slot].kind);
    if (!pattern) continue;
    double x0 = xAt(at, piece.t0), x1 = xAt(at, piece.t1);
    // The four corners are the two base points and the level at each end, so the pattern covers
    // just the area under this piece and vanishes where the level is 0.
    pic.svg += textf("<path class=\"kind\" d=\"M%.2f %.2f L%.2f %.2f L%.2f %.2f L%.2f %.2f Z\" fill=\"url(#%s)\"/>\n",
                     x0, base, x0, levelY(top, lane, ampAt(piece.period, lane.slot, piece.r0)), x1,
                     levelY(top, lane, ampAt(piece.period, lane.slot, piece.r1)), x1, base, pattern);
  }
}

// The pattern goes between the area and the level line, so that the line stays whole. Area and
// line take their colours from the same gradient.
void writeLaneArea(Picture& pic, const Place& at, double top, const Lane& lane) {
  std::string fill = fillId(*at.view, lane);
  pic.svg += textf("<path class=\"amp\" d=\"%s\" fill=\"url(#%s)\" fill-opacity=\"0.55\"/>\n",
                   lanePath(at, top, lane, true).c_str(), fill.c_str());
  writeKindOverlays(pic, at, top, lane);
  pic.svg += textf(
      "<path class=\"amp-line\" d=\"%s\" fill=\"none\" stroke=\"url(#%s)\" "
      "stroke-width=\"1.6\" stroke-linejoin=\"round\"/>\n",
      lanePath(at, top, lane, false).c_str(), fill.c_str());
}

// What a stretch of one voice is, for its label: the kind, and for a binaural
// tone its carrier and beat at both ends.
struct Stretch {
  VoiceKind kind;
  // Filled for noises and beds too, but read only for the kinds that toneLabels describes.
  double c0, b0, c1, b1;
  int t0, t1;
  int bed;  // a bed's file
};

bool steadyTone(const Stretch& s) { return s.c0 == s.c1 && s.b0 == s.b1; }

// Decides whether one label can serve two neighbouring pieces. Noise joins whatever its level
// does, because its label names only the kind; a bed joins only the same file; a tone joins only
// if both pieces hold the same carrier and beat, since a sweep needs a label of its own.
bool continues(const Stretch& a, const Stretch& b) {
  if (a.kind != b.kind || a.t1 != b.t0) return false;
  if (a.kind == VOICE_FILE) return a.bed == b.bed;
  return isNoise(a.kind) || (steadyTone(a) && steadyTone(b) && a.c0 == b.c0 && a.b0 == b.b0);
}

std::vector<Stretch> voiceStretches(const View& view, int slot) {
  std::vector<Stretch> stretches;
  for (const DayPiece& piece : view.pieces) {
    const Period* p = piece.period;
    VoiceKind kind = p->start[slot].kind;
    // One end above 0 is enough, so a tone that fades in from silence gets a label for the piece.
    bool heard = ampAt(p, slot, piece.r0) > 0 || ampAt(p, slot, piece.r1) > 0;
    if (!hasLevel(kind) || !heard) {
      stretches.push_back({VOICE_OFF, 0, 0, 0, 0, piece.t0, piece.t1, 0});
      continue;
    }
    Stretch s{kind,
              carrierAt(p, slot, piece.r0),
              beatAt(p, slot, piece.r0),
              carrierAt(p, slot, piece.r1),
              beatAt(p, slot, piece.r1),
              piece.t0,
              piece.t1,
              p->start[slot].bed};
    // Only t1 has to grow: tones that join are steady and equal, so c1 and b1 hold for the longer
    // stretch as well.
    if (!stretches.empty() && continues(stretches.back(), s))
      stretches.back().t1 = s.t1;
    else
      stretches.push_back(s);
  }
  return stretches;
}

// A tone's labels: its beat (what the word names), and its carrier where
// they fit.
std::vector<std::string> toneLabels(const Stretch& s, const std::string& word) {
  // The texts are compared below rather than the numbers, so a change too small to show does not
  // produce a label with the same figure on both sides of the arrow.
  std::string b0 = shortNumber(s.b0), b1 = shortNumber(s.b1);
  std::string c0 = shortNumber(s.c0), c1 = shortNumber(s.c1);
  std::string hz = " Hz " + word;
  // A steady tone of 10 Hz on a carrier of 200 Hz offers the beat with its carrier, then "10 Hz
  // beat", then "10".
  if (b0 == b1 && c0 == c1) return {b0 + hz + " \xc2\xb7 " + c0 + " Hz", b0 + hz, b0};
  if (b0 == b1) return {b0 + hz + " \xc2\xb7 " + c0 + " \xe2\x86\x92 " + c1 + " Hz", b0 + hz, b0};
  // When the beat itself changes, the carrier is left out, and the short form drops the unit and
  // the spaces.
  return {b0 + " \xe2\x86\x92 " + b1 + hz, b0 + "\xe2\x86\x92" + b1};
}

// The labels of a stretch, longest first; the first that fits is shown.
std::vector<std::string> stretchLabels(const Stretch& s) {
  switch (s.kind) {
    case VOICE_BINAURAL:
      return toneLabels(s, "beat");
    case VOICE_ISO: {
      Stretch rate = s;  // the pulses come at the rate's size
      rate.b0 = std::fabs(s.b0);
      rate.b1 = std::fabs(s.b1);
      return toneLabels(rate, "pulses");
    }
    case VOICE_MONO:
      return toneLabels(s, "monaural beat");
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      return {std::string(noiseName(s.kind)) + " noise", noiseName(s.kind)};
    case VOICE_FILE:
      return {bedWritten(s.bed)};
    case VOICE_OFF:
    case VOICE_BELL:
      break;  // no stretch of their own
  }
  return {};
}

void writeLaneLabels(Picture& pic, const Place& at, double top, const Lane& lane) {
  for (const Stretch& s : voiceStretches(*at.view, lane.slot)) {
    if (s.kind == VOICE_OFF) continue;
    double x0 = xAt(at, s.t0), x1 = xAt(at, s.t1);
    for (const std::string& label : stretchLabels(s)) {
      // 4 units stay free on either side. A label that is too wide gives way to the next, shorter
      // one; if none fits, the stretch has no label.
      if (textWidth(label, 10.5) > x1 - x0 - 8) continue;
      // 13 units below the lane's top lies within the headroom, clear of the highest level. The
      // stroke in the lane's own colour is painted under the letters, which keeps them readable
      // across grid and boundary lines.
      pic.svg += textf(
          "<text class=\"voice-label\" x=\"%.2f\" y=\"%.2f\" font-size=\"10.5\" fill=\"%s\" "
          "stroke=\"%s\" stroke-width=\"3\" paint-order=\"stroke\" stroke-linejoin=\"round\">%s</text>\n",
          x0 + 4, top + 13, INK, LANE_BG, xmlEscape(label).c_str());
      break;
    }
  }
}

void writeBellStrikes(Picture& pic, const Place& at, double top, const Lane& lane) {
  std::vector<const BellStrike*> mine;
  for (const BellStrike& strike : pic.strikes)
    if (strike.slot == lane.slot && timeInView(pic, at, strike.time)) mine.push_back(&strike);
  // The strikes are listed from midnight, but the label test below looks at the next one to the
  // right, so they have to be in order from the origin.
  std::sort(mine.begin(), mine.end(), [&](const BellStrike* a, const BellStrike* b) {
    return sinceOrigin(a->time, pic.origin) < sinceOrigin(b->time, pic.origin);
  });
  for (std::size_t k = 0; k < mine.size(); ++k) {
    const BellStrike& strike = *mine[k];
    double x = timeX(pic, at, strike.time), y = levelY(top, lane, strike.amp);
    pic.svg += textf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1.5\"/>\n", x,
                     top + LANE_H, x, y, BELL_COLOR);
    pic.svg += textf(
        "<circle class=\"strike\" cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\" stroke=\"%s\" "
        "stroke-width=\"1\"><title>bell %s Hz, %s%% at %s</title></circle>\n",
        x, y, BELL_COLOR, PAPER, shortNumber(strike.carrier).c_str(), shortNumber(strike.amp).c_str(),
        clockText(strike.time).c_str());
    // A label may run up to the next strike of the same slot, or to the right edge of the plot
    // after the last one. The 10 units in the test are the 6 by which the text is set off from its
    // strike and 4 of clearance.
    double next_x = k + 1 < mine.size() ? timeX(pic, at, mine[k + 1]->time) : LEFT + PLOT_W;
    std::string label = shortNumber(strike.carrier) + " Hz";
    if (textWidth(label, 9.5) <= next_x - x - 10)
      pic.svg += textf("<text class=\"bell-label\" x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\">%s</text>\n",
                       x + 6, y + 3.5, BELL_COLOR, xmlEscape(label).c_str());
  }
}

void writeMidpoints(Picture& pic, const Place& at, double top, const Lane& lane) {
  for (const Period* p : pic.periods) {
    bool dips[VOICE_SLOTS];
    // The order of the tests matters: dips has no values until isMidpoint has filled it.
    if (!timeInView(pic, at, p->time) || !isMidpoint(p, dips) || !dips[lane.slot]) continue;
    pic.svg += textf(
        "<circle class=\"midpoint\" cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"%s\" stroke=\"%s\" "
        "stroke-width=\"1.3\"><title>midpoint at %s: the voice passes through silence</title></circle>\n",
        timeX(pic, at, p->time), top + LANE_H - 3, PAPER, INK, clockText(p->time).c_str());
  }
}

void writeBoundaries(Picture& pic, const Place& at, double top) {
  // Drawing the starts alone is enough, as a period's end is the start of its successor.
  for (const Period* p : pic.periods) {
    if (!timeInView(pic, at, p->time)) continue;
    double x = timeX(pic, at, p->time);
    pic.svg += textf(
        "<line class=\"boundary\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
        "stroke-width=\"0.6\"/>\n",
        x, top, x, top + LANE_H, BOUNDARY_LINE);
  }
}

void writeLanes(Picture& pic, const Place& at) {
  // The frames of all lanes come first because they are opaque: drawn together with each lane's
  // contents, they would cover the time grid, which runs through all the lanes at once.
  for (std::size_t k = 0; k < pic.lanes.size(); ++k) writeLaneFrame(pic, laneTop(at, k), pic.lanes[k]);
  writeTimeGrid(pic, at);
  for (std::size_t k = 0; k < pic.lanes.size(); ++k) {
    const Lane& lane = pic.lanes[k];
    double top = laneTop(at, k);
    pic.svg += textf("<g class=\"lane\" id=\"%s-voice-%d\">\n", at.view->id, lane.slot + 1);
    // A ring of one period never changes over, so its start is no boundary.
    if (pic.periods.size() > 1) writeBoundaries(pic, at, top);
    writeLaneArea(pic, at, top, lane);
    writeLaneLabels(pic, at, top, lane);
    writeMidpoints(pic, at, top, lane);
    writeBellStrikes(pic, at, top, lane);
    pic.svg += "</g>\n";
  }
}

void writeTimeAxis(Picture& pic, const Place& at) {
  const View& view = *at.view;
  double y = viewBottom(pic, at) + 20;
  pic.svg += "<g class=\"time-axis\">\n";
  // The labels sit on the same origin-based positions as the grid, but at their own spacing,
  // label_ms, which must be positive.
  for (int ms = view.w0; ms <= view.w1; ms += view.label_ms)
    pic.svg += textf("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" fill=\"%s\" text-anchor=\"middle\">%s</text>\n",
                     xAt(at, ms), y, MUTED, clockAt(pic, ms).c_str());
  pic.svg += "</g>\n";
}

void writeView(Picture& pic, const Place& at) {
  // The view's id also starts the ids of its lanes, so the two views need different ones for the
  // ids to stay unique.
  pic.svg += textf("<g class=\"view\" id=\"%s\">\n", at.view->id);
  writeRibbon(pic, at);
  writeLanes(pic, at);
  writeTimeAxis(pic, at);
  pic.svg += "</g>\n";
}

// The detail's window, outlined on the whole day, and its caption.
void writeDetailFrame(Picture& pic) {
  Place day = dayPlace(pic);
  // The detail's window counts from the same origin as the day, so its edges can be placed
  // directly on the day's scale.
  double x0 = xAt(day, pic.detail.w0), x1 = xAt(day, pic.detail.w1);
  pic.svg += textf(
      "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"4\" fill=\"none\" "
      "stroke=\"%s\" stroke-width=\"1.2\" stroke-dasharray=\"5 3\"/>\n",
      x0 - 2, ribbonY(day) - 4, x1 - x0 + 4, viewBottom(pic, day) - ribbonY(day) + 8, MUTED);
  // 12 units above the detail's period band, within the 40 that detailPlace leaves for the
  // caption.
  double caption_y = ribbonY(detailPlace(pic)) - 12;
  pic.svg += textf(
      "<text x=\"%.2f\" y=\"%.2f\" font-size=\"13\" font-weight=\"bold\" fill=\"%s\" "
      "class=\"detail-caption\">Detail, %s to %s</text>\n",
      LEFT, caption_y, INK, clockAt(pic, pic.detail.w0).c_str(), clockAt(pic, pic.detail.w1).c_str());
}

void writeLegend(Picture& pic) {
  // measure leaves 60 units at the foot, so the legend starts 16 below the last view.
  double y = pic.height - 44;
  double x = LEFT;
  pic.svg += "<g class=\"legend\" font-size=\"10.5\">\n";
  pic.svg += textf("<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">beat</text>\n", x, y + 9, INK);
  double bar_x = x + 34, bar_w = 300;
  pic.svg += textf("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"10\" rx=\"2\" fill=\"url(#beat-scale)\"/>\n",
                   bar_x, y, bar_w);
  for (double beat : {1.0, 2.0, 4.0, 8.0, 13.0, 30.0}) {
    // The position on the logarithmic bar: 8 Hz gives ln 8 / ln 35, about 0.585, and so x = 166 +
    // 300 * 0.585, about 341.
    double f = std::log(beat / BEAT_SCALE_MIN) / std::log(BEAT_SCALE_MAX / BEAT_SCALE_MIN);
    pic.svg += textf("<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\" font-size=\"9\" text-anchor=\"middle\">%s</text>\n",
                     bar_x + bar_w * f, y + 22, MUTED, shortNumber(beat).c_str());
  }
  pic.svg += textf("<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">Hz</text>\n", bar_x + bar_w + 6, y + 9, MUTED);
  // From here on x is the left edge of the next entry, and each entry moves it on by a fixed width
  // chosen for its text. Optional entries move it only when written, so a missing one leaves no
  // hole.
  x = bar_x + bar_w + 44;
  pic.svg += textf(
      "<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" rx=\"2\" fill=\"%s\" "
      "fill-opacity=\"0.7\"/><text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">pink noise</text>\n",
      x, y, PINK_COLOR, x + 24, y + 9, INK);
  x += 104;
  // White and brown noise have entries only where the day holds them, so
  // that a picture of pink noise alone keeps its legend.
  for (VoiceKind kind : {VOICE_WHITE, VOICE_BROWN}) {
    if (!dayHolds(pic, kind)) continue;
    pic.svg += textf(
        "<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" rx=\"2\" fill=\"%s\" "
        "fill-opacity=\"0.7\"/><text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">%s noise</text>\n",
        x, y, kind == VOICE_WHITE ? WHITE_COLOR : BROWN_COLOR, x + 24, y + 9, INK, noiseName(kind));
    x += 110;
  }
  // So have the tones drawn with a pattern over their beat's colour.
  for (VoiceKind kind : {VOICE_ISO, VOICE_MONO}) {
    if (!dayHolds(pic, kind)) continue;
    // Two rectangles on top of each other, the beat colours and then the pattern, as the lanes
    // have them.
    pic.svg += textf(
        "<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" rx=\"2\" fill=\"url(#beat-scale)\" "
        "fill-opacity=\"0.7\"/><rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" fill=\"url(#%s)\"/>"
        "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">%s</text>\n",
        x, y, x, y, kindPattern(kind), x + 24, y + 9, INK, kind == VOICE_ISO ? "isochronic" : "monaural");
    x += 100;
  }
  if (dayHolds(pic, VOICE_FILE)) {
    pic.svg += textf(
        "<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" rx=\"2\" fill=\"%s\" "
        "fill-opacity=\"0.7\"/><text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">sound file</text>\n",
        x, y, BED_COLOR, x + 24, y + 9, INK);
    x += 104;
  }
  pic.svg += textf(
      "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\"/><text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">"
      "bell strike</text>\n",
      x + 5, y + 5, BELL_COLOR, x + 14, y + 9, INK);
  x += 96;
  pic.svg += textf(
      "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"%s\" stroke=\"%s\" stroke-width=\"1.3\"/>"
      "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">midpoint (through silence)</text>\n",
      x + 5, y + 5, PAPER, INK, x + 14, y + 9, INK);
  x += 180;
  pic.svg += textf(
      "<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" fill=\"url(#slide-hatch)\"/>"
      "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">slide</text>\n",
      x, y, x + 24, y + 9, INK);
  x += 64;
  pic.svg += textf(
      "<rect x=\"%.2f\" y=\"%.2f\" width=\"3\" height=\"10\" fill=\"%s\"/>"
      "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">transition</text>\n",
      x + 4, y, TRANSITION_COLOR, x + 14, y + 9, INK);
  pic.svg += "</g>\n";
}

}  // namespace

// Takes the title unescaped; openDocument and writeHeading each escape it where they use it.
std::string plotTimeline(const std::string& title) {
  Picture pic;
  pic.periods = periodsInDayOrder();
  // Strikes carry times of day, so they can be found before the origin, which in turn depends on
  // them. The pieces need the origin, and both views are made from the pieces.
  pic.strikes = bellStrikes(pic.periods);
  pic.origin = pictureOrigin(pic.periods, pic.strikes);
  pic.pieces = dayPieces(pic.periods, pic.origin);
  pic.day = dayView(pic.pieces);
  pic.has_detail = detailView(pic.pieces, pic.strikes, pic.origin, &pic.detail);
  // The lanes take their scales from the pieces and strikes, and the height follows from the
  // number of lanes and from has_detail, so measure has to come after both and before the opening
  // tag.
  chooseLanes(pic);
  measure(pic);
  openDocument(pic, title);
  writeDefs(pic);
  writeHeading(pic, title);
  writeView(pic, dayPlace(pic));
  if (pic.has_detail) {
    writeDetailFrame(pic);
    writeView(pic, detailPlace(pic));
  }
  writeLegend(pic);
  pic.svg += "</svg>\n";
  return pic.svg;
}

}  // namespace pelorin
