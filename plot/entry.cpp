/*
 * Runs the program from command line to finished picture: the options are scanned, the output
 * opened, the sequence read into the ring at per, and the timeline drawn from that ring and
 * written. plotMain does its set-up first and runs the rest through exitStatusOf, which gives the
 * exit status; on a status other than 0 the picture is discarded.
 */
#include "plot/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/entry.h"
#include "core/fatal.h"
#include "core/standard_fds.h"
#include "core/timeofday.h"
#include "core/version.h"
#include "display/terminal.h"
#include "plot/picture.h"
#include "plot/picture_file.h"
#include "sequence/source.h"

namespace pelorin {

namespace {

const char PLOT_USAGE[] = "pelorin-plot version " PELORIN_VERSION
                          "\n"
                          "\n"
                          "Usage: pelorin-plot [-o file] seq-file\n"
                          "\n"
                          "Draws the 24-hour timeline of the sequence as an SVG picture and writes it\n"
                          "to the standard output, or to the file given with -o.  A seq-file of `-'\n"
                          "reads the sequence from the standard input.\n";

struct PlotOptions {
  const char* out_name = nullptr;
  const char* seq_name = nullptr;
};

[[noreturn]] void plotUsage() { error("%s", PLOT_USAGE); }

// --help, -h and --version: the usage text (as plotUsage shows it) or the
// version on standard output.
void scanHelpAndVersion(const char* word) {
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0)
    finishWithText((std::string(PLOT_USAGE) + "\n").c_str());
  if (std::strcmp(word, "--version") == 0) finishWithText("pelorin-plot " PELORIN_VERSION "\n");
}

PlotOptions scanPlotOptions(int argc, char** argv) {
  PlotOptions options;
  int next = 1;
  // A lone - is no option but the name for standard input, so it ends the scan. For -o day.svg
  // night, next goes from 1 to 3 and leaves one word, as the check below demands.
  while (next < argc && argv[next][0] == '-' && argv[next][1] != 0) {
    scanHelpAndVersion(argv[next]);
    if (std::strcmp(argv[next], "-o") != 0 || next + 1 >= argc) plotUsage();
    options.out_name = argv[next + 1];
    next += 2;
  }
  if (argc - next != 1) plotUsage();
  options.seq_name = argv[next];
  return options;
}

std::string titleOf(const char* seq_name) {
  if (std::strcmp(seq_name, "-") == 0) return "standard input";
  // night/deep gives deep; a name that ends in a slash is kept whole, since nothing would be left
  // after it.
  const char* slash = std::strrchr(seq_name, '/');
  return slash && slash[1] ? slash + 1 : seq_name;
}

[[noreturn]] void runPlot(int argc, char** argv) {
  setupMidn();
  PlotOptions options = scanPlotOptions(argc, argv);
  openPicture(options.out_name);
  // The sequence reader is pelorin's own: the same timeline, the same
  // messages. Without -D it returns with the final ring at per.
  readSeq(options.seq_name);
  refusePictureOntoSequence(options.out_name);
  writePicture(plotTimeline(titleOf(options.seq_name)));
  // finish has to end the run here, since runPlot is declared never to return.
  finish(0);
}

}  // namespace

int plotMain(int argc, char** argv) {
  guardStandardFds();
  installPlotSignals();
  setupTerminal();
  int status = exitStatusOf(runPlot, argc, argv);
  if (status != 0) discardPicture();
  return status;
}

}  // namespace pelorin
