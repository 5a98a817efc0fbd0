/*
 * Turns a command line into an exit status. The run checks the options, reads a sequence or
 * tone-specs, then lists the timeline or enters the loop. It ends by throwing Exit, so the
 * clean-up in pelorinMain follows errors too.
 */
#include "app/entry.h"

#include <cstring>
#include <new>
#include <string>

#include "app/keys.h"
#include "app/loop.h"
#include "app/options.h"
#include "app/signals.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "core/standard_fds.h"
#include "core/timeofday.h"
#include "display/listing.h"
#include "display/status.h"
#include "display/terminal.h"
#include "output/encoder.h"
#include "sequence/source.h"
#include "synth/sine_table.h"

namespace pelorin {

namespace {
// The title an encoded file carries: the sequence file's name without its
// folders, "standard input" for "-".
std::string sequenceTitle(const char* name) {
  if (std::strcmp(name, "-") == 0) return "standard input";
  const char* slash = std::strrchr(name, '/');
  // A name ending in a slash stays whole: "a/b" gives "b", but "a/" gives "a/".
  return slash && slash[1] ? slash + 1 : name;
}

[[noreturn]] void run(int argc, char** argv) {
  init_sin_table();
  setupMidn();
  int first = scanOptions(argc, argv);
  // Needs the finished scan: the highest speed depends on the rate, and -r may follow -q.
  checkSpeed();
  checkEncoded();
  checkWav();
  checkFade();
  if (opt_i) {
    assembleImmediate(argc - first, argv + first);
    out_title = "pelorin -i";
    readSeqImm();
  } else {
    checkWords(argc - first, argv + first);
    out_title = sequenceTitle(argv[first]);
    // Must be set before loop, whose startKeys then leaves standard input alone.
    sequence_on_stdin = std::strcmp(argv[first], "-") == 0;
    readSeq(argv[first]);
  }
  if (opt_D) {
    listTimeline();
    finish(0);
  }
  loop();
}
}  // namespace

int exitStatusOf(void (*body)(int, char**), int argc, char** argv) {
  try {
    // Nested, because an Exit thrown inside the bad_alloc handler would skip a handler beside it.
    try {
      body(argc, argv);
    } catch (const std::bad_alloc&) {
      error("Out of memory");
    }
  } catch (const Exit& end) {
    return end.status;
  }
  return 0;
}

int pelorinMain(int argc, char** argv) {
  guardStandardFds();
  installSignals();
  setupTerminal();
  int status = exitStatusOf(run, argc, argv);
  stopKeys();
  endStatusLine();
  reportClipping();
  return status;
}

}  // namespace pelorin
