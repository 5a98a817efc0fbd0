#include "sequence/source.h"

#include "core/fatal.h"
#include "core/timeofday.h"
#include "sequence/line_reader.h"
#include "sequence/name_def.h"
#include "sequence/time_line.h"
#include "timeline/ring.h"
#include "timeline/transitions.h"

namespace pelorin {

namespace {
void buildTimeline() {
  if (!per) error("No tone-set time lines in sequence");
  correctPeriods();
}
}  // namespace

bool isNameDefLine(const char* text) {
  if (!isSeqLetter(*text)) return false;
  ++text;
  while (isSeqAlnum(*text) || *text == '_' || *text == '-') ++text;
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
  now = calcNow();
  std::FILE* stream = name[0] == '-' && name[1] == 0 ? stdin : std::fopen(name, "r");
  if (!stream) error("Can't open sequence file");
  readSeqFrom(stream);
}

void readSeqImm() {
  in_lin = 0;
  loadLine(buf);
  readNameDef();
  loadLine("00:00 immediate");
  readTimeLine();
  buildTimeline();
}

}  // namespace pelorin
