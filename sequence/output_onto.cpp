#include "sequence/output_onto.h"

#include <sys/stat.h>

#include <string>

#include "core/bed_files.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "core/standard_fds.h"
#include "sequence/source.h"

namespace pelorin {

namespace {
// What stands on a standard output closed at start-up is /dev/null, no file of the sequence.
bool outputStat(const char* out_name, struct stat& st) {
  if (out_name) return stat(out_name, &st) == 0;
  return !closed_at_start.out && fstat(1, &st) == 0;
}
}  // namespace

void refuseOutputOntoSequence(const char* out_name) {
  struct stat out {};
  if (!outputStat(out_name, out)) return;
  std::string shown = out_name ? shownText(out_name) : "-";
  auto isOutput = [&](dev_t dev, ino_t ino) { return dev == out.st_dev && ino == out.st_ino; };
  if (seq_file.regular && isOutput(seq_file.dev, seq_file.ino))
    error("Output file \"%s\" is the sequence file", shown.c_str());
  // A bed is read while the output is written: the same file would be emptied
  // before its first frame is read. Any link reaches the same inode.
  for (const BedFile& bed : bed_files) {
    struct stat st {};
    if (stat(bed.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && isOutput(st.st_dev, st.st_ino))
      error("Output file \"%s\" is a sound file of the sequence", shown.c_str());
  }
}

}  // namespace pelorin
