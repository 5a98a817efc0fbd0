#include "plot/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/entry.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "core/standard_fds.h"
#include "core/timeofday.h"
#include "core/version.h"
#include "display/terminal.h"
#include "plot/picture.h"
#include "plot/picture_file.h"
#include "sequence/output_onto.h"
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

// The usage text, and on a terminal the word that could not be placed.
[[noreturn]] void plotUsage(const std::string& fault) {
  if (tty_stderr) error("%s\n%s", PLOT_USAGE, fault.c_str());
  plotUsage();
}

std::string quoted(const char* word) { return "\"" + shownText(word) + "\""; }

// --help, -h and --version: the usage text (as plotUsage shows it) or the
// version on standard output.
void scanHelpAndVersion(const char* word) {
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0)
    finishWithText((std::string(PLOT_USAGE) + "\n").c_str());
  if (std::strcmp(word, "--version") == 0) finishWithText("pelorin-plot " PELORIN_VERSION "\n");
}

// -o and the sequence file, in either order.
PlotOptions scanPlotOptions(int argc, char** argv) {
  PlotOptions options;
  if (argc < 2) plotUsage();
  for (int next = 1; next < argc; ++next) {
    const char* word = argv[next];
    if (word[0] == '-' && word[1] != 0) {
      scanHelpAndVersion(word);
      if (std::strcmp(word, "-o") != 0) plotUsage(quoted(word) + ": no such option; the one option is -o file");
      if (next + 1 >= argc) plotUsage("-o needs a file name after it");
      if (options.out_name) plotUsage(quoted(argv[next + 1]) + ": one -o file only");
      options.out_name = argv[++next];
    } else if (options.seq_name) {
      plotUsage(quoted(word) + ": one sequence file only");
    } else {
      options.seq_name = word;
    }
  }
  if (!options.seq_name) plotUsage("no sequence file");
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
  refuseOutputOntoSequence(options.out_name);
  writePicture(plotTimeline(titleOf(options.seq_name)));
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
