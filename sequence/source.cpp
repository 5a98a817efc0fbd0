/*
 * Turns a sequence file, standard input or a command-line tone-set into the final timeline. Lines
 * pass one at a time through the shared reader state to the definition or time-line parser, and
 * correctPeriods runs once all are in. A file's folder and name are set before parsing, because
 * bed paths and messages use them.
 */
#include "sequence/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/standard_fds.h"
#include "core/timeofday.h"
#include "sequence/line_reader.h"
#include "sequence/name_def.h"
#include "sequence/time_line.h"
#include "timeline/ring.h"
#include "timeline/transitions.h"

namespace pelorin {

SeqFile seq_file;
std::string seq_folder;

namespace {
void buildTimeline() {
  if (!per) error("No tone-set time lines in sequence");
  correctPeriods();
}

// The folder part of a file name: all before its last "/", or "/" itself.
std::string folderOf(const char* name) {
  std::string_view path(name);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // "x/a.seq" gives "x", but "/a.seq" keeps its slash: an empty result would mean the current
  // folder.
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

void recordSeqFile(std::FILE* stream) {
  struct stat st {};
  if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) seq_file = SeqFile{true, st.st_dev, st.st_ino};
}
}  // namespace

bool isNameDefLine(const char* text) {
  if (!isSeqLetter(*text)) return false;
  ++text;
  while (isSeqAlnum(*text) || *text == '_' || *text == '-') ++text;
  // text[1] is read only after a colon, so at worst it is the closing NUL, which is no white
  // space.
  return text[0] == ':' && isSeqSpace(text[1]);
}

void readSeqFrom(std::FILE* stream) {
  in = stream;
  in_lin = 0;
  while (readLine()) {
    if (isNameDefLine(lin))
      readNameDef();
    else
      readTimeLine();
  }
  buildTimeline();
}

void readSeq(const char* name) {
  now = runStart();
  bool from_stdin = name[0] == '-' && name[1] == 0;
  // What stands on descriptor 0 now is /dev/null, not the input the user
  // gave: reading that would fail as on a closed descriptor.
  if (from_stdin && closed_at_start.in) error("Read error on sequence file%s", reasonLine(EBADF, name).c_str());
  seq_folder = folderOf(name);
  std::FILE* stream = from_stdin ? stdin : std::fopen(name, "r");
  if (!stream) {
    // Saved at once, as building the message may change errno.
    int open_error = errno;
    error("Can't open sequence file%s", reasonLine(open_error, name).c_str());
  }
  in_name = name;
  recordSeqFile(stream);
  readSeqFrom(stream);
}

void readSeqImm() {
  in_lin = 0;
  loadLine(buf);
  readNameDef();
  // This overwrites buf, so the definition must be parsed before it.
  loadLine("00:00 immediate");
  readTimeLine();
  buildTimeline();
}

}  // namespace pelorin
