// pelorin-plot on real sequence files: the SVG is well-formed and renders,
// shows what the timeline holds, and the program fails exactly as pelorin.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

bool writeAll(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string readAll(int fd) {
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

RunResult runPlot(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> full{PELORIN_PLOT_BIN};
  full.insert(full.end(), args.begin(), args.end());
  return runProgram(full, options);
}

// The value of an XPath expression over the SVG (its elements are in the SVG
// namespace, so the queries use local-name()).
std::string xpath(const std::string& svg_path, const std::string& expression) {
  RunResult r = runProgram({"xmllint", "--xpath", expression, svg_path});
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::string countOf(const std::string& svg_path, const std::string& element, const std::string& cls) {
  return xpath(svg_path, "count(//*[local-name()='" + element + "'][@class='" + cls + "'])");
}

unsigned bigEndian32(const std::string& bytes, std::size_t at) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

std::vector<std::string> sequencesToPlot() {
  std::vector<std::string> paths{fixture("plot-night.seq"), fixture("plot-single.seq")};
  if (DIR* d = opendir(PELORIN_EXAMPLES)) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".seq") == 0) paths.push_back(example(name));
    }
    closedir(d);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(Plot, EverySequenceGivesWellFormedSvgThatRenders) {
  RunOptions frozen;
  frozen.frozen_at = "2026-12-22 12:00:00";
  for (const std::string& seq : sequencesToPlot()) {
    SCOPED_TRACE(seq);
    std::string svg = testDir() + "/day.svg", png = testDir() + "/day.png";
    RunResult plot = runPlot({"-o", svg, seq}, frozen);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.out, "");
    EXPECT_EQ(plot.err, "");
    RunResult lint = runProgram({"xmllint", "--noout", svg});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
    RunResult render = runProgram({"rsvg-convert", "-o", png, svg});
    EXPECT_EQ(render.status, 0) << render.err;
    std::string bytes = readFile(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(bigEndian32(bytes, 16), 1400u);  // the width of the picture
    EXPECT_GT(bigEndian32(bytes, 20), 200u);
  }
}

TEST(Plot, NightShowsItsLanesPeriodsBellsSlideAndMidpoints) {
  std::string svg = testDir() + "/night.svg";
  ASSERT_EQ(runPlot({"-o", svg, fixture("plot-night.seq")}).status, 0);
  // Slots 1 to 3 are in use: a binaural tone, pink noise, a bell.
  EXPECT_EQ(xpath(svg, "count(//*[@id='day']//*[@class='lane'])"), "3");
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[local-name()='text'][starts-with(.,'Voice')]/text()"),
            "Voice 1\nVoice 2\nVoice 3");
  // Each lane is scaled to its loudest level: 35 %, 18 % and the 25 % bell.
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[local-name()='text'][contains(.,'%')]/text()"), "50%\n20%\n25%");
  // The day starts in the hour before the sound begins after the long
  // silence, so the night is drawn in one piece; the steady tone-sets are
  // named in the order of the day.
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='time-axis']/*[1]/text()"), "20:00");
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='period-name']/text()"), "day\nevening\ndusk\ndeep\ndawn\nday");
  EXPECT_EQ(xpath(svg, "count(//*[@id='day']//*[@class='slide'])"), "1");
  EXPECT_EQ(xpath(svg, "string((//*[@id='day']//*[@class='slide'])[1])").substr(0, 15), "slide\n03:30:00 ");
  // Bells strike where their tone-sets begin: dusk's at the midpoint of the
  // transition into it, dawn's at its own period after the slide.
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='strike']/*/text()"),
            "bell 520 Hz, 20% at 22:30\nbell 660 Hz, 25% at 06:00");
  // The binaural voice passes through silence where its carrier changes
  // outside a slide; the pink noise is carried through every change.
  EXPECT_EQ(xpath(svg, "//*[@id='day-voice-1']/*[@class='midpoint']/*/text()"),
            "midpoint at 22:30: the voice passes through silence\n"
            "midpoint at 23:29:45: the voice passes through silence");
  EXPECT_EQ(xpath(svg, "count(//*[@id='day-voice-2']/*[@class='midpoint'])"), "0");
}

// White and brown noise are drawn as pink is, each in its own colour, named
// in the lanes and in the legend; a day without them keeps the legend it had.
TEST(Plot, WhiteAndBrownBedsHaveTheirColoursAndLegend) {
  std::string svg = testDir() + "/beds.svg";
  ASSERT_EQ(runPlot({"-o", svg, fixture("noise-beds.seq")}).status, 0);
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[local-name()='text'][starts-with(.,'Voice')]/following-sibling::*[1]/text()"),
            "white noise, brown noise\npink noise, white noise\nbinaural\nbell");
  EXPECT_EQ(xpath(svg, "(//*[@id='day']//*[@class='voice-label'])[2]/text()"), "brown noise");
  EXPECT_EQ(xpath(svg, "//*[@class='legend']/*[local-name()='text'][contains(.,'noise')]/text()"),
            "pink noise\nwhite noise\nbrown noise");
  EXPECT_NE(xpath(svg, "count(//*[@stop-color='#8b5a3c' or @fill='#8b5a3c'])"), "0") << "brown's colour is used";
  std::string night = testDir() + "/night.svg";
  ASSERT_EQ(runPlot({"-o", night, fixture("plot-night.seq")}).status, 0);
  EXPECT_EQ(xpath(night, "//*[@class='legend']/*[local-name()='text'][contains(.,'noise')]/text()"), "pink noise");
}

// Isochronic tones and monaural beats have lanes of their own, coloured by
// their rate or beat under their own pattern, labelled, and named in the
// lanes and in the legend only where the day has them.
TEST(Plot, IsochronicAndMonauralTonesHaveTheirPatternsAndLegend) {
  std::string svg = testDir() + "/pulses.svg";
  std::string seq = writeFile("pulses.seq",
                              "a: iso200+10/20 mono300+7/20 200+4/10\n"
                              "b: iso250-12/20 - mono150+4/10\n"
                              "off: -\n"
                              "09:00 a\n10:00 == b\n11:00 off\n");
  ASSERT_EQ(runPlot({"-o", svg, seq}).status, 0);
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[local-name()='text'][starts-with(.,'Voice')]/following-sibling::*[1]/text()"),
            "isochronic\nmonaural\nbinaural, monaural");
  EXPECT_EQ(xpath(svg, "(//*[@id='detail-voice-1']/*[@class='voice-label'])[1]/text()"),
            "10 Hz pulses \xc2\xb7 200 Hz");
  EXPECT_EQ(xpath(svg, "(//*[@id='detail-voice-1']/*[@class='voice-label'])[2]/text()"),
            "12 Hz pulses \xc2\xb7 250 Hz");
  EXPECT_EQ(xpath(svg, "(//*[@id='detail-voice-2']/*[@class='voice-label'])[1]/text()"),
            "7 Hz monaural beat \xc2\xb7 300 Hz");
  EXPECT_NE(xpath(svg, "count(//*[@id='day-voice-1']/*[@fill='url(#iso-pulses)'])"), "0");
  EXPECT_NE(xpath(svg, "count(//*[@id='day-voice-3']/*[@fill='url(#mono-beat)'])"), "0");
  EXPECT_EQ(xpath(svg, "count(//*[@id='day-voice-3']/*[@fill='url(#iso-pulses)'])"), "0");
  EXPECT_EQ(
      xpath(svg, "//*[@class='legend']/*[local-name()='text'][contains(.,'ochronic') or contains(.,'onaural')]/text()"),
      "isochronic\nmonaural");
  // A day without them draws neither patterns nor legend entries.
  std::string night = testDir() + "/night.svg";
  ASSERT_EQ(runPlot({"-o", night, fixture("plot-night.seq")}).status, 0);
  EXPECT_EQ(readFile(night).find("iso-pulses"), std::string::npos);
  EXPECT_EQ(readFile(night).find("monaural"), std::string::npos);
}

// A bed is drawn as a level in its own colour, its lane and its stretches
// named by the file as written; another file in the same slot is another
// name. The picture reads no sound file: the files need not exist.
TEST(Plot, SoundFileBedsAreNamedByTheirFiles) {
  std::string seq = writeFile("beds.seq",
                              "rain: 200+10/20 file:sounds/rain.flac/40\n"
                              "sea:  200+10/20 file:sea.ogg/30\n"
                              "off:  -\n"
                              "21:00 <= rain\n"
                              "23:00 == sea\n"
                              "01:00 rain\n"
                              "07:00 off\n");
  std::string svg = testDir() + "/files.svg";
  RunResult r = runPlot({"-o", svg, seq});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[local-name()='text'][starts-with(.,'Voice')]/following-sibling::*[1]/text()"),
            "binaural\nsounds/rain.flac, sea.ogg");
  EXPECT_EQ(xpath(svg, "//*[@id='detail-voice-2']//*[@class='voice-label']/text()"),
            "sounds/rain.flac\nsea.ogg\nsounds/rain.flac");
  EXPECT_EQ(xpath(svg, "//*[@class='legend']/*[local-name()='text'][contains(.,'sound file')]/text()"), "sound file");
  EXPECT_NE(xpath(svg, "count(//*[@stop-color='#2c7a7b'])"), "0") << "a bed's colour is used";
}

// The sound lasts from 21:00 to 07:30, under half the day: a detail of it
// follows the whole day, with its own grid and the same marks.
TEST(Plot, NightGetsADetailOfItsSoundingHours) {
  std::string svg = testDir() + "/night.svg";
  ASSERT_EQ(runPlot({"-o", svg, fixture("plot-night.seq")}).status, 0);
  EXPECT_EQ(xpath(svg, "//*[@class='detail-caption']/text()"), "Detail, 20:00 to 09:00");
  EXPECT_EQ(xpath(svg, "//*[@id='detail']//*[@class='time-axis']/*/text()"),
            "20:00\n22:00\n00:00\n02:00\n04:00\n06:00\n08:00");
  EXPECT_EQ(xpath(svg, "count(//*[@id='detail']//*[@class='strike'])"), "2");
  EXPECT_EQ(xpath(svg, "count(//*[@id='detail-voice-1']/*[@class='midpoint'])"), "2");
  EXPECT_EQ(xpath(svg, "(//*[@id='detail']//*[@class='voice-label'])[1]/text()"), "10 Hz beat \xc2\xb7 200 Hz");
  // Sound all day leaves nothing to zoom into.
  std::string all_day = writeFile("all-day.seq", "a: 200+10/20\nb: 100+4/30 pink/10\n08:00 a\n20:00 b\n");
  std::string plain = testDir() + "/all-day.svg";
  ASSERT_EQ(runPlot({"-o", plain, all_day}).status, 0);
  EXPECT_EQ(xpath(plain, "count(//*[@id='detail'])"), "0");
  EXPECT_EQ(xpath(plain, "//*[@id='day']//*[@class='time-axis']/*[1]/text()"), "07:00");
}

// The detail's grid takes the finest step that draws at most sixteen spaces
// over the padded sound: 28 minutes of sound, padded by two minutes each
// side, are sixteen spaces of two minutes exactly; 30 minutes need five.
TEST(Plot, DetailGridHasAtMostSixteenSpaces) {
  struct Case {
    const char* sequence;
    const char* caption;
    const char* lines;  // of the grid
  } cases[] = {
      {"a: 200+10/20\noff: -\n10:00 a\n10:28 off\n", "Detail, 09:58 to 10:30", "17"},
      {"a: 200+10/20\noff: -\n10:00 a\n10:30 off\n", "Detail, 09:55 to 10:35", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    std::string svg = testDir() + "/grid.svg";
    ASSERT_EQ(runPlot({"-o", svg, writeFile("grid.seq", c.sequence)}).status, 0);
    EXPECT_EQ(xpath(svg, "//*[@class='detail-caption']/text()"), c.caption);
    EXPECT_EQ(xpath(svg, "count(//*[@id='detail']//*[@class='time-grid']/*)"), c.lines);
  }
}

// A timeline of one period is never left, so its bell never strikes: the
// bell's slot is silent all day and gets no lane.
TEST(Plot, SinglePeriodDayHasNoBell) {
  std::string svg = testDir() + "/single.svg";
  ASSERT_EQ(runPlot({"-o", svg, fixture("plot-single.seq")}).status, 0);
  EXPECT_EQ(countOf(svg, "circle", "strike"), "0");
  EXPECT_EQ(xpath(svg, "count(//*[@id='day']//*[@class='lane'])"), "1");
  // The one period, cut where the picture starts, the hour before 13:00.
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='time-axis']/*[1]/text()"), "12:00");
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='period-name']/text()"), "one\none");
}

// The amplitude of frequency Hz in the left side of raw 16-bit stereo at
// rate, over its first second.
double amplitudeInFirstSecond(const std::string& raw, double frequency, int rate) {
  std::vector<std::int16_t> stereo = samples16(raw);
  double re = 0, im = 0;
  for (int f = 0; f < rate && 2 * static_cast<std::size_t>(f) < stereo.size(); ++f) {
    double angle = 2 * M_PI * frequency * f / rate;
    re += stereo[2 * static_cast<std::size_t>(f)] * std::cos(angle);
    im += stereo[2 * static_cast<std::size_t>(f)] * std::sin(angle);
  }
  return 2 * std::hypot(re, im) / rate;
}

// A strike is drawn where a render strikes, and only there. A ring of one
// period is never entered, so its bell (kept at the period's start by a
// fade into itself) is never heard, and none is drawn; the same tone-set
// twice is entered at each line, and its bell rings at each. Each render
// starts live on the period's first millisecond and listens for the bell's
// 440 Hz in its first second.
TEST(Plot, StrikesAreDrawnOnlyWhereTheRenderStrikes) {
  struct Case {
    const char* what;
    const char* sequence;
    const char* strikes;  // drawn
    std::vector<const char*> heard_at;
    std::vector<const char*> silent_at;
  } cases[] = {
      {"one period with a bell", "one: 200+10/20 bell+440/30\n13:00 one ->\n", "", {}, {"13:00:00", "14:00:00"}},
      {"the same tone-set twice",
       "one: 200+10/20 bell+440/30\n13:00 one\n14:00 one\n",
       "bell 440 Hz, 30% at 13:00\nbell 440 Hz, 30% at 14:00",
       {"13:00:00", "14:00:00"},
       {"13:30:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string seq = writeFile("bell.seq", c.sequence);
    std::string svg = testDir() + "/bell.svg";
    ASSERT_EQ(runPlot({"-o", svg, seq}).status, 0);
    EXPECT_EQ(xpath(svg, "//*[@class='strike']/*/text()"), c.strikes);
    EXPECT_EQ(countOf(svg, "circle", "strike"), std::to_string(c.heard_at.size()));
    for (bool heard : {true, false}) {
      for (const char* at : heard ? c.heard_at : c.silent_at) {
        SCOPED_TRACE(at);
        RunResult r =
            runPelorin({"-Q", "-r", "8000", "-L", "00:00:02", "-O", seq}, frozenAt(std::string("2026-12-22 ") + at));
        ASSERT_EQ(r.status, 0) << r.err;
        double bell = amplitudeInFirstSecond(r.out, 440, 8000);
        if (heard)
          EXPECT_GT(bell, 1000);  // of the strike's 9830
        else
          EXPECT_LT(bell, 10);
      }
    }
  }
}

TEST(Plot, NowFollowsTheClock) {
  std::string seq = writeFile("now.seq", "a: 200+10/20\nb: 100+4/30\nNOW a\nNOW+02:00 b\n");
  RunOptions frozen;
  frozen.frozen_at = "2026-12-22 10:15:00";
  RunResult plot = runPlot({seq}, frozen);
  ASSERT_EQ(plot.status, 0) << plot.err;
  std::string svg = writeFile("now.svg", plot.out);
  // The day starts in the hour before the first time line; b's period runs
  // on past that point, and only its long part has room for a label.
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='time-axis']/*[1]/text()"), "10:00");
  EXPECT_EQ(xpath(svg, "//*[@id='day']//*[@class='period-time']/text()"),
            "10:15:30\xe2\x80\x93"
            "12:14:30\n12:15:30\xe2\x80\x93"
            "10:14:30");
}

// The file name becomes the picture's title, escaped so that the SVG stays
// well-formed whatever the name holds.
TEST(Plot, TitleOfAnyFileNameStaysWellFormed) {
  std::string seq = writeFile("a&b<c>'\".seq", readFile(fixture("plot-night.seq")));
  std::string svg = testDir() + "/title.svg";
  ASSERT_EQ(runPlot({"-o", svg, seq}).status, 0);
  EXPECT_EQ(runProgram({"xmllint", "--noout", svg}).status, 0);
  EXPECT_NE(readFile(svg).find("<title>a&amp;b&lt;c&gt;&apos;&quot;.seq: 24-hour timeline</title>"), std::string::npos);
}

TEST(Plot, StandardInputAndOutputFileGiveTheSamePicture) {
  std::string text = readFile(fixture("plot-night.seq"));
  RunOptions piped;
  piped.input = text;
  RunResult from_stdin = runPlot({"-"}, piped);
  ASSERT_EQ(from_stdin.status, 0);
  EXPECT_NE(from_stdin.out.find("<title>standard input: 24-hour timeline</title>"), std::string::npos);
  RunResult to_file = runPlot({"-o", testDir() + "/out.svg", "-"}, piped);
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(readFile(testDir() + "/out.svg"), from_stdin.out);
}

// A faulty sequence gets pelorin's own message and status, and nothing on
// standard output.
TEST(Plot, SequenceErrorsMatchPelorin) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"undefined", "a: 200+10/20\n12:00 b\n"},
      {"bad-time", "a: 200+10/20\n25:00 a\n"},
      {"bad-spec", "a: 200+10\n12:00 a\n"},
      {"relative-first", "a: 200+10/20\n+00:10 a\n"},
      {"open-block", "a: 200+10/20\nb: {\n+00:00 a\n"},
      {"out-of-order", "a: 200+10/20\nb: 100+4/30\n12:00 a\n06:00 b\n18:00 a\n00:00 b\n"},
      {"no-time-lines", "a: 200+10/20\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seq = writeFile(std::string(c.name) + ".seq", c.text);
    RunResult pelorin = runPelorin({"-D", seq});
    RunResult plot = runPlot({seq});
    EXPECT_EQ(pelorin.status, 1);
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.err, pelorin.err);
    EXPECT_EQ(plot.out, "");
  }
  RunResult pelorin = runPelorin({"-D", "missing.seq"});
  RunResult plot = runPlot({"missing.seq"});
  EXPECT_EQ(plot.err, "Can't open sequence file\n");
  EXPECT_EQ(plot.err, pelorin.err);
}

TEST(Plot, MalformedCommandLinesPrintTheUsage) {
  const char usage[] = "pelorin-plot version " PELORIN_VERSION
                       "\n"
                       "\n"
                       "Usage: pelorin-plot [-o file] seq-file\n"
                       "\n"
                       "Draws the 24-hour timeline of the sequence as an SVG picture and writes it\n"
                       "to the standard output, or to the file given with -o.  A seq-file of `-'\n"
                       "reads the sequence from the standard input.\n"
                       "\n";
  std::string seq = fixture("plot-night.seq");
  // On a terminal a line after the usage text names the word that fits nowhere.
  struct Case {
    std::vector<std::string> args;
    std::string fault;  // empty: the usage text alone, on a terminal too
  } cases[] = {
      {{}, ""},
      {{"-o"}, "-o needs a file name after it"},
      {{"-o", "x.svg"}, "no sequence file"},
      {{"-x", seq}, "\"-x\": no such option; the one option is -o file"},
      {{"-D", seq}, "\"-D\": no such option; the one option is -o file"},
      {{seq, seq}, "\"" + seq + "\": one sequence file only"},
      {{seq, "-o"}, "-o needs a file name after it"},
      {{"-o", "x.svg", seq, "-o", "y.svg"}, "\"y.svg\": one -o file only"},
  };
  for (const Case& c : cases) {
    RunResult r = runPlot(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.out, "");
    RunResult tty = runProgramOnTerminal(join({PELORIN_PLOT_BIN}, c.args));
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, c.fault.empty() ? usage : usage + c.fault + "\n");
  }
  EXPECT_FALSE(exists(testDir() + "/x.svg"));
}

// -o may follow the sequence file, as a user types it after the fact.
TEST(Plot, TheOutputMayFollowTheSequenceFile) {
  std::string seq = fixture("plot-night.seq");
  ASSERT_EQ(runPlot({"-o", "before.svg", seq}).status, 0);
  RunResult after = runPlot({seq, "-o", "after.svg"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(readFile(testDir() + "/after.svg"), readFile(testDir() + "/before.svg"));
  EXPECT_NE(readFile(testDir() + "/after.svg").find("<svg"), std::string::npos);
}

// The picture's text onto a terminal is refused before anything is written;
// a pipe takes it.
TEST(Plot, AStandardOutputThatIsATerminalIsRefused) {
  std::string seq = fixture("plot-night.seq");
  // The shell puts the terminal of standard error on standard output too.
  RunResult tty = runProgramOnTerminal({"/bin/sh", "-c", "exec \"$0\" \"$1\" 1>&2", PELORIN_PLOT_BIN, seq});
  EXPECT_EQ(tty.status, 1);
  EXPECT_EQ(tty.err,
            "Standard output is a terminal: the SVG picture would fill it with text.\n"
            "Use -o FILE to write it to a file, or pipe it on.\n");
  RunResult piped = runPlot({seq});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.substr(0, 5), "<?xml");
}

TEST(Plot, UnwritableOutputIsReported) {
  RunResult r = runPlot({"-o", testDir() + "/no/such/dir/x.svg", fixture("plot-night.seq")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open \"" + testDir() + "/no/such/dir/x.svg\", errno 2\n");
  RunOptions closed;
  closed.close_stdout = true;
  RunResult no_stdout = runPlot({fixture("plot-night.seq")}, closed);
  EXPECT_EQ(no_stdout.status, 1);
  EXPECT_EQ(no_stdout.err, "Output error\n");
}

// ---- The user's files ------------------------------------------------------

// The temporary files pelorin-plot left in a folder, the test's own by default.
std::vector<std::string> temporaryFilesLeft(const std::string& dir = testDir()) {
  std::vector<std::string> left;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d))
      if (std::string(entry->d_name).rfind(".pelorin-plot", 0) == 0) left.push_back(entry->d_name);
    closedir(d);
  }
  return left;
}

const std::string OLD_SVG = "<svg>an old picture</svg>\n";

// The output is never the sequence, by whatever name it is reached: the run is
// refused with pelorin's message and the sequence stays as it was. A copy is
// another file, and is written over.
TEST(PlotFiles, OutputOntoTheSequenceIsRefused) {
  const std::string text = readFile(fixture("plot-night.seq"));
  std::string seq = writeFile("s.seq", text);
  ASSERT_EQ(link(seq.c_str(), (testDir() + "/hard.seq").c_str()), 0);
  ASSERT_EQ(symlink("s.seq", (testDir() + "/soft.seq").c_str()), 0);
  const std::string plot = "'" + std::string(PELORIN_PLOT_BIN) + "'";
  struct Case {
    std::string line;
    std::string named;  // as the message quotes it
  } cases[] = {
      {plot + " -o s.seq s.seq", "s.seq"},       {plot + " -o hard.seq s.seq", "hard.seq"},
      {plot + " -o soft.seq s.seq", "soft.seq"}, {plot + " -o s.seq soft.seq", "s.seq"},
      {plot + " -o s.seq - < s.seq", "s.seq"},   {plot + " -o /proc/self/fd/0 - < s.seq", "/proc/self/fd/0"},
      {plot + " s.seq >> s.seq", "-"},           {plot + " - < s.seq >> hard.seq", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = runShell(c.line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file \"" + c.named + "\" is the sequence file\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(seq), text);
    EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>{});
  }
  std::string copy = writeFile("copy.seq", text);
  RunResult copied = runShell(plot + " -o copy.seq s.seq");
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(readFile(copy) == runPlot({seq}).out);
  EXPECT_EQ(readFile(seq), text);
}

// Nor is it a bed's sound file, which the picture would replace: by its name,
// a hard link, a symbolic link, standard output appended to it, or a bed
// found from the sequence's folder, the run is refused with pelorin's message,
// the sound file stays byte for byte as it was, and no temporary file is left.
// A copy of the bed is another file, and is written over.
TEST(PlotFiles, OutputOntoABedIsRefused) {
  ASSERT_EQ(mkdir((testDir() + "/sub").c_str(), 0755), 0);
  std::vector<std::int16_t> stereo(2 * 8000);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
  const std::string wav = wavBytes(stereo, 8000);
  writeFile("rain.wav", wav);
  writeFile("sub/sea.wav", wav);
  ASSERT_EQ(link((testDir() + "/rain.wav").c_str(), (testDir() + "/hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("rain.wav", (testDir() + "/soft.wav").c_str()), 0);
  writeFile("b.seq", "a: 200+10/10\nb: 200+10/10 file:rain.wav/40\n00:00 a\n01:00 b\n");
  writeFile("soft.seq", "a: 200+10/10 file:soft.wav/40\n00:00 a\n");
  writeFile("sub/w.seq", "a: 200+10/10 pink/10\nb: 300+4/10 file:sea.wav/40\n00:00 a\n02:00 b\n");
  const std::string plot = "'" + std::string(PELORIN_PLOT_BIN) + "'";
  struct Case {
    std::string line;
    std::string named;  // as the message quotes it
  } cases[] = {
      {plot + " -o rain.wav b.seq", "rain.wav"},
      {plot + " b.seq -o hard.wav", "hard.wav"},
      {plot + " -o soft.wav b.seq", "soft.wav"},
      {plot + " -o rain.wav soft.seq", "rain.wav"},
      {plot + " -o hard.wav - < soft.seq", "hard.wav"},
      {plot + " -o sub/sea.wav sub/w.seq", "sub/sea.wav"},
      {"cd sub && " + plot + " -o sea.wav w.seq", "sea.wav"},
      {plot + " b.seq >> rain.wav", "-"},
      {plot + " - < soft.seq >> hard.wav", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = runShell(c.line);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file \"" + c.named + "\" is a sound file of the sequence\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(readFile(testDir() + "/rain.wav") == wav);
    EXPECT_TRUE(readFile(testDir() + "/sub/sea.wav") == wav);
    EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>{});
    EXPECT_EQ(temporaryFilesLeft(testDir() + "/sub"), std::vector<std::string>{});
  }
  writeFile("copy.wav", wav);
  RunResult copied = runShell(plot + " -o copy.wav b.seq");
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(readFile(testDir() + "/copy.wav") == runPlot({testDir() + "/b.seq"}).out);
  EXPECT_TRUE(readFile(testDir() + "/rain.wav") == wav);
}

// A file-size limit is a failed write ("Output error", status 1, never death
// by SIGXFSZ) that leaves the old picture whole and no temporary file; under
// a limit the picture fits, it replaces the old one, through a symbolic link
// too (the link stays a link).
TEST(PlotFiles, AFileSizeLimitLeavesTheOldPicture) {
  std::string seq = fixture("plot-night.seq");
  const std::string picture = runPlot({seq}).out;
  ASSERT_GT(picture.size(), 10000u);
  std::string svg = testDir() + "/out.svg";
  struct Case {
    const char* what;
    long long limit;
    const char* name;  // the -o name
    bool fits;
  } cases[] = {
      {"a limit inside the picture", 10000, "out.svg", false},
      {"a limit inside the picture, through a link", 10000, "link.svg", false},
      {"a limit the picture fits", 1 << 20, "out.svg", true},
      {"a limit the picture fits, through a link", 1 << 20, "link.svg", true},
  };
  ASSERT_EQ(symlink("out.svg", (testDir() + "/link.svg").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("out.svg", OLD_SVG);
    RunOptions limited;
    limited.file_size_limit = c.limit;
    RunResult r = runPlot({"-o", c.name, seq}, limited);
    EXPECT_EQ(r.status, c.fits ? 0 : 1);
    EXPECT_EQ(r.err, c.fits ? "" : "Output error\n");
    EXPECT_TRUE(readFile(svg) == (c.fits ? picture : OLD_SVG)) << readFile(svg).size() << " bytes";
    EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>{});
    struct stat st {};
    EXPECT_TRUE(lstat((testDir() + "/link.svg").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  }
}

// What is no regular file is written as it stands (/dev/stdout on the test's
// pipe, /dev/null), and a symbolic link to nothing makes the file it names,
// staying a link; no temporary file is left.
TEST(PlotFiles, OtherOutputsAreWrittenAsBefore) {
  std::string seq = fixture("plot-night.seq");
  const std::string picture = runPlot({seq}).out;
  RunResult to_stdout = runPlot({"-o", "/dev/stdout", seq});
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_TRUE(to_stdout.out == picture);
  RunResult to_null = runPlot({"-o", "/dev/null", seq});
  EXPECT_EQ(to_null.status, 0) << to_null.err;
  EXPECT_EQ(to_null.out, "");
  ASSERT_EQ(mkdir((testDir() + "/pictures").c_str(), 0755), 0);
  ASSERT_EQ(symlink("pictures/day.svg", (testDir() + "/link.svg").c_str()), 0);
  RunResult through_link = runPlot({"-o", "link.svg", seq});
  EXPECT_EQ(through_link.status, 0) << through_link.err;
  EXPECT_TRUE(readFile(testDir() + "/pictures/day.svg") == picture);
  struct stat st {};
  EXPECT_TRUE(lstat((testDir() + "/link.svg").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>{});
  EXPECT_EQ(temporaryFilesLeft(testDir() + "/pictures"), std::vector<std::string>{});
}

// A picture that replaces another keeps the old one's mode (0644 stays
// 0644, 0600 stays 0600); a new one gets 0666 less the umask.
TEST(PlotFiles, APictureKeepsItsModeOrTakesTheUmask) {
  std::string seq = fixture("plot-night.seq");
  std::string svg = testDir() + "/out.svg";
  const std::string plot = "'" + std::string(PELORIN_PLOT_BIN) + "' -o out.svg " + shellWord(seq);
  struct Case {
    int before;  // the old picture's mode, or -1 for none
    const char* umask;
    int after;
  } cases[] = {{0644, "077", 0644}, {0600, "022", 0600}, {0664, "000", 0664},
               {-1, "022", 0644},   {-1, "077", 0600},   {-1, "002", 0664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "mode " << c.before << ", umask " << c.umask);
    std::remove(svg.c_str());
    if (c.before >= 0) {
      writeFile("out.svg", OLD_SVG);
      ASSERT_EQ(chmod(svg.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    RunResult r = runShell("umask " + std::string(c.umask) + "; exec " + plot);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(svg.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.after));
    EXPECT_NE(readFile(svg), OLD_SVG);
  }
}

// A picture the user may not write is refused, as opening it would be, and
// left as it was; no temporary file stays in the folder, which the user may
// write. Run as an unprivileged user, for whom permissions count.
TEST(PlotFiles, APictureTheUserMayNotWriteIsLeftAsItWas) {
  std::string dir = testDir() + "/shared";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  std::string svg = dir + "/out.svg";
  writeFile("shared/out.svg", OLD_SVG);
  ASSERT_EQ(chmod(svg.c_str(), 0444), 0);
  std::vector<std::string> args{PELORIN_PLOT_BIN, "-o", svg, fixture("plot-night.seq")};
  if (getuid() == 0) args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  RunResult r = runProgram(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open \"" + svg + "\", errno 13\n");
  EXPECT_EQ(readFile(svg), OLD_SVG);
  struct stat st {};
  ASSERT_EQ(stat(svg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(temporaryFilesLeft(dir), std::vector<std::string>{});
}

// Stopped while it reads its sequence (standard input held open), with the
// temporary file made: the process ends by the signal, the old picture is
// whole, and no temporary file stays. A signal ignored at its start stays
// ignored, and the picture is then written once the sequence is complete.
TEST(PlotFiles, AStopSignalLeavesTheOldPicture) {
  const std::string text = readFile(fixture("plot-night.seq"));
  const std::string picture = runPlot({"-"},
                                      [&] {
                                        RunOptions piped;
                                        piped.input = text;
                                        return piped;
                                      }())
                                  .out;
  std::string svg = testDir() + "/out.svg";
  struct Case {
    int sig;
    bool ignored;  // with trap '' before the program starts
  } cases[] = {{SIGINT, false},  {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGUSR1, false},
               {SIGPIPE, false}, {SIGTERM, true},  {SIGHUP, true},  {SIGPIPE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.sig) << (c.ignored ? ", ignored" : ""));
    writeFile("out.svg", OLD_SVG);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::string program = "'" + std::string(PELORIN_PLOT_BIN) + "' -o out.svg -";
    std::string line = c.ignored ? "trap '' " + std::to_string(c.sig) + "; exec " + program : "exec " + program;
    pid_t pid = startProgram({"/bin/sh", "-c", line}, in[0], out[1], out[1]);
    close(in[0]);
    close(out[1]);
    ASSERT_TRUE(writeAll(in[1], text.substr(0, text.size() / 2)));
    // The temporary file is made before the sequence is read.
    for (int wait = 0; wait < 10000 && temporaryFilesLeft().empty(); ++wait) usleep(1000);
    ASSERT_EQ(temporaryFilesLeft().size(), 1u) << "no temporary file while the sequence is read";
    kill(pid, c.sig);
    if (c.ignored) {
      usleep(100000);  // time for the signal to have been taken, were it not ignored
      ASSERT_TRUE(writeAll(in[1], text.substr(text.size() / 2)));
    }
    close(in[1]);
    std::string said = readAll(out[0]);
    close(out[0]);
    int status = waitFor(pid);
    EXPECT_EQ(status, c.ignored ? 0 : 128 + c.sig) << said;
    EXPECT_TRUE(readFile(svg) == (c.ignored ? picture : OLD_SVG)) << readFile(svg).size() << " bytes";
    EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pelorin::e2e
