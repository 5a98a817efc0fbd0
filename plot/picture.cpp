#include "plot/picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/format.h"
#include "plot/colors.h"
#include "plot/day.h"
#include "plot/names.h"
#include "plot/svg.h"

namespace pelorin {

namespace {

constexpr double WIDTH = 1400;
constexpr double LEFT = 132;
constexpr double RIGHT = 28;
constexpr double PLOT_W = WIDTH - LEFT - RIGHT;
constexpr double RIBBON_Y = 74;
constexpr double RIBBON_H = 34;
constexpr double LANES_Y = RIBBON_Y + RIBBON_H + 12;
constexpr double LANE_H = 70;
constexpr double LANE_GAP = 12;
constexpr double LANE_HEADROOM = 18;  // room above the loudest level for the labels
constexpr int TRANSITION_MAX_MS = 60000;  // longer changing periods are slides
constexpr const char* INK = "#1f2937";
constexpr const char* MUTED = "#6b7280";
constexpr const char* LANE_BG = "#f4f6fa";

struct Lane {
  int slot;
  double top;
  double scale;  // the percent at the top of the amplitude range
};

struct Picture {
  std::vector<const Period*> periods;
  std::vector<DayPiece> pieces;
  std::vector<BellStrike> strikes;
  std::vector<Lane> lanes;
  double height;
  std::string svg;
};

double xAt(int ms) { return LEFT + PLOT_W * (static_cast<double>(ms) / DAY_MS); }

double levelY(const Lane& lane, double percent) {
  double base = lane.top + LANE_H;
  double range = LANE_H - LANE_HEADROOM;
  return base - range * std::min(percent / lane.scale, 1.0);
}

double baseY(const Lane& lane) { return lane.top + LANE_H; }

// The smallest of 1, 2, 2.5, 5 times a power of ten that holds percent.
double niceCeiling(double percent) {
  if (!(percent > 0)) return 1;
  double power = std::pow(10.0, std::floor(std::log10(percent)));
  for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (step * power >= percent * (1 - 1e-12)) return step * power;
  return 10 * power;
}

double loudestOf(const Picture& pic, int slot) {
  double loudest = 0;
  for (const DayPiece& piece : pic.pieces)
    loudest = std::max({loudest, ampAt(piece.period, slot, piece.r0), ampAt(piece.period, slot, piece.r1)});
  for (const BellStrike& strike : pic.strikes)
    if (strike.slot == slot) loudest = std::max(loudest, strike.amp);
  return loudest;
}

void chooseLanes(Picture& pic) {
  double top = LANES_Y;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    if (!slotUsed(pic.periods, slot)) continue;
    pic.lanes.push_back({slot, top, niceCeiling(loudestOf(pic, slot))});
    top += LANE_H + LANE_GAP;
  }
  // A day of silence still gets a lane, so that the picture says so.
  if (pic.lanes.empty()) {
    pic.lanes.push_back({0, top, 1});
    top += LANE_H + LANE_GAP;
  }
  pic.height = top + 34 + 62;
}

std::string voicesText(const Voice* voices, const Voice* cmp) {
  std::string text;
  char out[VOICE_TEXT_MAX];
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    sprintVoice(out, &voices[i], cmp ? &cmp[i] : nullptr);
    text += out;
  }
  return text;
}

std::string periodTooltip(const Period* p) {
  char from[16], to[16];
  sprintTime(from, p->time);
  sprintTime(to, p->next->time);
  return xmlEscape(std::string(from) + " " + voicesText(p->start, nullptr) + "\n" + to + " " +
                   voicesText(p->end, p->start));
}

std::string kindSummary(const Picture& pic, int slot) {
  bool kinds[4] = {false, false, false, false};
  for (const Period* p : pic.periods) {
    int kind = p->start[slot].kind;
    if (kind >= 0 && kind < 4) kinds[kind] = true;
  }
  std::string text;
  const char* names[4] = {nullptr, "binaural", "pink noise", "bell"};
  for (int k = 1; k < 4; ++k) {
    if (!kinds[k]) continue;
    if (!text.empty()) text += ", ";
    text += names[k];
  }
  return text.empty() ? "silent" : text;
}

void openDocument(Picture& pic, const std::string& title) {
  pic.svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  pic.svg += format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"DejaVu Sans, Verdana, Helvetica, Arial, sans-serif\">\n",
      WIDTH, pic.height, WIDTH, pic.height);
  pic.svg += "<title>" + xmlEscape(title) + ": 24-hour timeline</title>\n";
  pic.svg += "<desc>Time of day runs left to right. The top band shows the periods of the timeline; "
             "below it each voice slot has a lane with its amplitude over the day.</desc>\n";
}

void addGradientStop(std::string& svg, double ms, const std::string& color) {
  svg += format("<stop offset=\"%.6f\" stop-color=\"%s\"/>", ms / DAY_MS, color.c_str());
}

std::string pieceColor(const Period* p, int slot, double r) {
  switch (p->start[slot].kind) {
    case VOICE_BINAURAL: return beatColor(beatAt(p, slot, r));
    case VOICE_PINK: return PINK_COLOR;
    default: return QUIET_COLOR;
  }
}

// The lane's fill runs along the day: each piece gets the colour of its
// beat, and a slide passes through the colours of the beats it sweeps.
void laneGradient(Picture& pic, const Lane& lane) {
  pic.svg += format("<linearGradient id=\"lane-fill-%d\" gradientUnits=\"userSpaceOnUse\" x1=\"%.2f\" y1=\"0\" "
                    "x2=\"%.2f\" y2=\"0\">",
                    lane.slot + 1, LEFT, LEFT + PLOT_W);
  for (const DayPiece& piece : pic.pieces) {
    int steps = piece.t1 - piece.t0 > TRANSITION_MAX_MS ? 8 : 1;
    for (int k = 0; k <= steps; ++k) {
      double f = static_cast<double>(k) / steps;
      double ms = piece.t0 + (piece.t1 - piece.t0) * f;
      addGradientStop(pic.svg, ms, pieceColor(piece.period, lane.slot, piece.r0 + (piece.r1 - piece.r0) * f));
    }
  }
  pic.svg += "</linearGradient>\n";
}

void writeDefs(Picture& pic) {
  pic.svg += "<defs>\n";
  for (const Lane& lane : pic.lanes) laneGradient(pic, lane);
  pic.svg +=
      "<pattern id=\"slide-hatch\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#fde9c8\"/>"
      "<rect width=\"3\" height=\"8\" fill=\"#f5c97a\"/></pattern>\n";
  pic.svg += "<linearGradient id=\"beat-scale\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">";
  for (int k = 0; k <= 16; ++k) {
    double f = k / 16.0;
    double beat = BEAT_SCALE_MIN * std::pow(BEAT_SCALE_MAX / BEAT_SCALE_MIN, f);
    pic.svg += format("<stop offset=\"%.4f\" stop-color=\"%s\"/>", f, beatColor(beat).c_str());
  }
  pic.svg += "</linearGradient>\n</defs>\n";
}

void writeHeading(Picture& pic, const std::string& title) {
  int slides = 0, transitions = 0, steady = 0;
  for (const Period* p : pic.periods) {
    if (isSteady(p)) ++steady;
    else if (periodLength(p) > TRANSITION_MAX_MS) ++slides;
    else ++transitions;
  }
  pic.svg += format("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", WIDTH, pic.height);
  pic.svg += format("<text x=\"%.0f\" y=\"34\" font-size=\"20\" font-weight=\"bold\" fill=\"%s\">%s</text>\n",
                    LEFT, INK, xmlEscape(title).c_str());
  pic.svg += format(
      "<text x=\"%.0f\" y=\"56\" font-size=\"12\" fill=\"%s\">24-hour timeline: %zu periods, %d steady, "
      "%d in transitions, %d sliding, %zu bell strikes</text>\n",
      LEFT, MUTED, pic.periods.size(), steady, transitions, slides, pic.strikes.size());
  pic.svg += format("<text x=\"%.0f\" y=\"34\" font-size=\"11\" fill=\"%s\" text-anchor=\"end\">pelorin-plot %s</text>\n",
                    WIDTH - RIGHT, MUTED, PELORIN_VERSION);
}

void writeHourGrid(Picture& pic) {
  double bottom = pic.lanes.back().top + LANE_H;
  pic.svg += "<g class=\"hour-grid\">\n";
  for (int hour = 0; hour <= 24; ++hour) {
    double x = xAt(hour * 3600000);
    bool major = hour % 6 == 0;
    pic.svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%s\"/>\n", x,
                      LANES_Y - 4, x, bottom + 6, major ? "#b8c0cc" : "#e3e7ee", major ? "1" : "0.8");
  }
  pic.svg += "</g>\n";
}

void ribbonLabel(Picture& pic, double x0, double x1, const std::string& name, const std::string& times,
                 const char* name_class) {
  double room = x1 - x0 - 8;
  double cx = (x0 + x1) / 2;
  bool name_fits = !name.empty() && textWidth(name, 11) <= room;
  bool times_fit = textWidth(times, 9.5) <= room;
  if (name_fits && times_fit) {
    pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" font-weight=\"bold\" fill=\"%s\" "
                      "text-anchor=\"middle\" class=\"%s\">%s</text>\n",
                      cx, RIBBON_Y + 15, INK, name_class, xmlEscape(name).c_str());
    pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"middle\" "
                      "class=\"period-time\">%s</text>\n",
                      cx, RIBBON_Y + 28, MUTED, times.c_str());
  } else if (name_fits) {
    pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" font-weight=\"bold\" fill=\"%s\" "
                      "text-anchor=\"middle\" class=\"%s\">%s</text>\n",
                      cx, RIBBON_Y + 21, INK, name_class, xmlEscape(name).c_str());
  } else if (name.empty() && times_fit) {
    pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"middle\" "
                      "class=\"period-time\">%s</text>\n",
                      cx, RIBBON_Y + 21, MUTED, times.c_str());
  }
}

void writeRibbon(Picture& pic) {
  pic.svg += "<g class=\"periods\">\n";
  int shade = 0;
  for (const DayPiece& piece : pic.pieces) {
    const Period* p = piece.period;
    double x0 = xAt(piece.t0), x1 = xAt(piece.t1);
    std::string times = clockText(p->time) + "\xe2\x80\x93" + clockText(p->next->time);
    std::string tip = periodTooltip(p);
    if (isSteady(p)) {
      const char* name = tonesetName(p);
      pic.svg += format("<rect class=\"period\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">"
                        "<title>%s</title></rect>\n",
                        x0, RIBBON_Y, x1 - x0, RIBBON_H, shade++ % 2 ? "#d3dbe8" : "#e2e8f1", tip.c_str());
      ribbonLabel(pic, x0, x1, name ? name : "", times, "period-name");
    } else if (periodLength(p) > TRANSITION_MAX_MS) {
      pic.svg += format("<rect class=\"slide\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                        "fill=\"url(#slide-hatch)\"><title>slide\n%s</title></rect>\n",
                        x0, RIBBON_Y, x1 - x0, RIBBON_H, tip.c_str());
      ribbonLabel(pic, x0, x1, "slide", times, "slide-name");
    } else {
      // A transition lasts a minute at most: a pixel on this scale, so it is
      // drawn at least that wide to stay visible.
      double w = std::max(x1 - x0, 1.5);
      pic.svg += format("<rect class=\"transition\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                        "fill=\"#4b5563\"><title>transition\n%s</title></rect>\n",
                        x0, RIBBON_Y, w, RIBBON_H, tip.c_str());
    }
  }
  pic.svg += "</g>\n";
}

std::string lanePath(const Picture& pic, const Lane& lane, bool closed) {
  std::string d = closed ? format("M%.2f %.2f", LEFT, baseY(lane)) : "";
  for (const DayPiece& piece : pic.pieces) {
    d += format("%s%.2f %.2f L%.2f %.2f", d.empty() ? "M" : " L", xAt(piece.t0),
                levelY(lane, ampAt(piece.period, lane.slot, piece.r0)), xAt(piece.t1),
                levelY(lane, ampAt(piece.period, lane.slot, piece.r1)));
  }
  if (closed) d += format(" L%.2f %.2f Z", LEFT + PLOT_W, baseY(lane));
  return d;
}

void writeLaneFrame(Picture& pic, const Lane& lane) {
  double base = baseY(lane);
  double top_level = levelY(lane, lane.scale);
  pic.svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"3\" fill=\"%s\"/>\n", LEFT,
                    lane.top, PLOT_W, LANE_H, LANE_BG);
  pic.svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#dde2ea\" "
                    "stroke-dasharray=\"3 3\"/>\n",
                    LEFT, top_level, LEFT + PLOT_W, top_level);
  pic.svg += format("<text x=\"12\" y=\"%.2f\" font-size=\"13\" font-weight=\"bold\" fill=\"%s\">Voice %d</text>\n",
                    lane.top + 20, INK, lane.slot + 1);
  pic.svg += format("<text x=\"12\" y=\"%.2f\" font-size=\"10.5\" fill=\"%s\">%s</text>\n", lane.top + 36, MUTED,
                    xmlEscape(kindSummary(pic, lane.slot)).c_str());
  pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"end\">%s%%</text>\n",
                    LEFT - 6, top_level + 3, MUTED, shortNumber(lane.scale).c_str());
  pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\" text-anchor=\"end\">0</text>\n",
                    LEFT - 6, base, MUTED);
}

void writeLaneArea(Picture& pic, const Lane& lane) {
  pic.svg += format("<path class=\"amp\" d=\"%s\" fill=\"url(#lane-fill-%d)\" fill-opacity=\"0.55\"/>\n",
                    lanePath(pic, lane, true).c_str(), lane.slot + 1);
  pic.svg += format("<path class=\"amp-line\" d=\"%s\" fill=\"none\" stroke=\"url(#lane-fill-%d)\" "
                    "stroke-width=\"1.6\" stroke-linejoin=\"round\"/>\n",
                    lanePath(pic, lane, false).c_str(), lane.slot + 1);
}

// What a stretch of one voice is, for its label: the kind, and for a binaural
// tone its carrier and beat at both ends.
struct Stretch {
  int kind;
  double c0, b0, c1, b1;
  int t0, t1;
};

bool sameStretch(const Stretch& a, const Stretch& b) {
  return a.kind == b.kind && a.c0 == a.c1 && a.b0 == a.b1 && b.c0 == b.c1 && b.b0 == b.b1 && a.c0 == b.c0 &&
         a.b0 == b.b0;
}

std::vector<Stretch> voiceStretches(const Picture& pic, int slot) {
  std::vector<Stretch> stretches;
  for (const DayPiece& piece : pic.pieces) {
    const Period* p = piece.period;
    int kind = p->start[slot].kind;
    bool heard = ampAt(p, slot, piece.r0) > 0 || ampAt(p, slot, piece.r1) > 0;
    if ((kind != VOICE_BINAURAL && kind != VOICE_PINK) || !heard) {
      stretches.push_back({VOICE_OFF, 0, 0, 0, 0, piece.t0, piece.t1});
      continue;
    }
    Stretch s{kind, 0, 0, 0, 0, piece.t0, piece.t1};
    if (kind == VOICE_BINAURAL) {
      s.c0 = carrierAt(p, slot, piece.r0);
      s.b0 = beatAt(p, slot, piece.r0);
      s.c1 = carrierAt(p, slot, piece.r1);
      s.b1 = beatAt(p, slot, piece.r1);
    }
    if (!stretches.empty() && stretches.back().kind == kind && stretches.back().t1 == s.t0 &&
        (kind == VOICE_PINK || sameStretch(stretches.back(), s)))
      stretches.back().t1 = s.t1;
    else
      stretches.push_back(s);
  }
  return stretches;
}

std::vector<std::string> stretchLabels(const Stretch& s) {
  if (s.kind == VOICE_PINK) return {"pink noise", "pink"};
  std::string b0 = shortNumber(s.b0), b1 = shortNumber(s.b1);
  std::string c0 = shortNumber(s.c0), c1 = shortNumber(s.c1);
  if (b0 == b1 && c0 == c1) return {b0 + " Hz beat \xc2\xb7 " + c0 + " Hz", b0 + " Hz beat", b0};
  if (b0 == b1) return {b0 + " Hz beat \xc2\xb7 " + c0 + " \xe2\x86\x92 " + c1 + " Hz", b0 + " Hz beat", b0};
  return {b0 + " \xe2\x86\x92 " + b1 + " Hz beat", b0 + "\xe2\x86\x92" + b1};
}

void writeLaneLabels(Picture& pic, const Lane& lane) {
  for (const Stretch& s : voiceStretches(pic, lane.slot)) {
    if (s.kind == VOICE_OFF) continue;
    double x0 = xAt(s.t0), x1 = xAt(s.t1);
    for (const std::string& label : stretchLabels(s)) {
      if (textWidth(label, 10.5) > x1 - x0 - 8) continue;
      pic.svg += format("<text class=\"voice-label\" x=\"%.2f\" y=\"%.2f\" font-size=\"10.5\" fill=\"%s\" "
                        "stroke=\"%s\" stroke-width=\"3\" paint-order=\"stroke\" stroke-linejoin=\"round\">%s</text>\n",
                        x0 + 4, lane.top + 13, INK, LANE_BG, xmlEscape(label).c_str());
      break;
    }
  }
}

void writeBellStrikes(Picture& pic, const Lane& lane) {
  std::vector<const BellStrike*> mine;
  for (const BellStrike& strike : pic.strikes)
    if (strike.slot == lane.slot) mine.push_back(&strike);
  for (std::size_t k = 0; k < mine.size(); ++k) {
    const BellStrike& strike = *mine[k];
    double x = xAt(strike.time), y = levelY(lane, strike.amp);
    pic.svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1.5\"/>\n",
                      x, baseY(lane), x, y, BELL_COLOR);
    pic.svg += format("<circle class=\"strike\" cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\" stroke=\"#ffffff\" "
                      "stroke-width=\"1\"><title>bell %s Hz, %s%% at %s</title></circle>\n",
                      x, y, BELL_COLOR, shortNumber(strike.carrier).c_str(), shortNumber(strike.amp).c_str(),
                      clockText(strike.time).c_str());
    double next_x = k + 1 < mine.size() ? xAt(mine[k + 1]->time) : LEFT + PLOT_W;
    std::string label = shortNumber(strike.carrier) + " Hz";
    if (textWidth(label, 9.5) <= next_x - x - 10)
      pic.svg += format("<text class=\"bell-label\" x=\"%.2f\" y=\"%.2f\" font-size=\"9.5\" fill=\"%s\">%s</text>\n",
                        x + 6, y + 3.5, BELL_COLOR, xmlEscape(label).c_str());
  }
}

void writeMidpoints(Picture& pic, const Lane& lane) {
  for (const Period* p : pic.periods) {
    bool dips[VOICE_SLOTS];
    if (!isMidpoint(p, dips) || !dips[lane.slot]) continue;
    pic.svg += format("<circle class=\"midpoint\" cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"#ffffff\" stroke=\"%s\" "
                      "stroke-width=\"1.3\"><title>midpoint at %s: the voice passes through silence</title></circle>\n",
                      xAt(p->time), baseY(lane) - 3, INK, clockText(p->time).c_str());
  }
}

void writeBoundaries(Picture& pic, const Lane& lane) {
  for (const Period* p : pic.periods) {
    double x = xAt(p->time);
    pic.svg += format("<line class=\"boundary\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#aab3c2\" "
                      "stroke-width=\"0.6\"/>\n",
                      x, lane.top, x, baseY(lane));
  }
}

void writeLanes(Picture& pic) {
  for (const Lane& lane : pic.lanes) writeLaneFrame(pic, lane);
  writeHourGrid(pic);
  for (const Lane& lane : pic.lanes) {
    pic.svg += format("<g class=\"lane\" id=\"voice-%d\">\n", lane.slot + 1);
    if (pic.periods.size() > 1) writeBoundaries(pic, lane);
    writeLaneArea(pic, lane);
    writeLaneLabels(pic, lane);
    writeMidpoints(pic, lane);
    writeBellStrikes(pic, lane);
    pic.svg += "</g>\n";
  }
}

void writeTimeAxis(Picture& pic) {
  double y = pic.lanes.back().top + LANE_H + 20;
  pic.svg += "<g class=\"time-axis\">\n";
  for (int hour = 0; hour <= 24; hour += 2)
    pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" fill=\"%s\" text-anchor=\"middle\">%02d:00</text>\n",
                      xAt(hour * 3600000), y, MUTED, hour);
  pic.svg += "</g>\n";
}

void writeLegend(Picture& pic) {
  double y = pic.lanes.back().top + LANE_H + 52;
  double x = LEFT;
  pic.svg += "<g class=\"legend\" font-size=\"10.5\">\n";
  pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">beat</text>\n", x, y + 9, INK);
  double bar_x = x + 34, bar_w = 300;
  pic.svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"10\" rx=\"2\" fill=\"url(#beat-scale)\"/>\n",
                    bar_x, y, bar_w);
  for (double beat : {1.0, 2.0, 4.0, 8.0, 13.0, 30.0}) {
    double f = std::log(beat / BEAT_SCALE_MIN) / std::log(BEAT_SCALE_MAX / BEAT_SCALE_MIN);
    pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\" font-size=\"9\" text-anchor=\"middle\">%s</text>\n",
                      bar_x + bar_w * f, y + 22, MUTED, shortNumber(beat).c_str());
  }
  pic.svg += format("<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">Hz</text>\n", bar_x + bar_w + 6, y + 9, MUTED);
  x = bar_x + bar_w + 44;
  pic.svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" rx=\"2\" fill=\"%s\" "
                    "fill-opacity=\"0.7\"/><text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">pink noise</text>\n",
                    x, y, PINK_COLOR, x + 24, y + 9, INK);
  x += 104;
  pic.svg += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\"/><text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">"
                    "bell strike</text>\n",
                    x + 5, y + 5, BELL_COLOR, x + 14, y + 9, INK);
  x += 96;
  pic.svg += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"1.3\"/>"
                    "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">midpoint (through silence)</text>\n",
                    x + 5, y + 5, INK, x + 14, y + 9, INK);
  x += 180;
  pic.svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"10\" fill=\"url(#slide-hatch)\"/>"
                    "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">slide</text>\n",
                    x, y, x + 24, y + 9, INK);
  x += 64;
  pic.svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"3\" height=\"10\" fill=\"#4b5563\"/>"
                    "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\">transition</text>\n",
                    x + 4, y, x + 14, y + 9, INK);
  pic.svg += "</g>\n";
}

}  // namespace

std::string plotTimeline(const std::string& title) {
  Picture pic;
  pic.periods = periodsInDayOrder();
  pic.pieces = dayPieces(pic.periods);
  pic.strikes = bellStrikes(pic.periods);
  chooseLanes(pic);
  openDocument(pic, title);
  writeDefs(pic);
  writeHeading(pic, title);
  writeRibbon(pic);
  writeLanes(pic);
  writeTimeAxis(pic);
  writeLegend(pic);
  pic.svg += "</svg>\n";
  return pic.svg;
}

}  // namespace pelorin
