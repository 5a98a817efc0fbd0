// In-process helpers for the sequence tests: feed text to the reader as a
// stream, read it the way a sequence file is read, and look at the raw ring
// before the timeline builder changes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/records.h"
#include "core/timeofday.h"
#include "sequence/line_reader.h"
#include "sequence/name_def.h"
#include "sequence/source.h"
#include "sequence/time_line.h"
#include "tests/support/reset.h"
#include "timeline/ring.h"

namespace pelorin::seqtest {

// How a read ended: status -1 when it returned, else the Exit status; err is
// everything written to standard error.
struct Outcome {
  int status = -1;
  std::string err;
};

// Starts afresh and makes text (any bytes, NULs included) the reader's stream.
inline void feed(const std::string& text) {
  resetState();
  std::FILE* stream = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::rewind(stream);
  in = stream;
  in_lin = 0;
}

// Runs body, catching the end of the run and what it wrote to standard error.
template <typename Body>
Outcome capture(Body body) {
  Outcome outcome;
  testing::internal::CaptureStderr();
  try {
    body();
  } catch (const Exit& end) {
    outcome.status = end.status;
  }
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

// Reads every line of text as a sequence file's lines are read, with "NOW"
// standing for now_at, and stops where the ring would go to the timeline
// builder.
inline Outcome readRaw(const std::string& text, int now_at = 0) {
  feed(text);
  now = now_at;
  return capture([] {
    while (readLine()) {
      if (isNameDefLine(lin))
        readNameDef();
      else
        readTimeLine();
    }
  });
}

// The periods of the ring from per, in ring order.
inline std::vector<const Period*> ringFromPer() {
  std::vector<const Period*> ring;
  if (!per) return ring;
  const Period* p = per;
  do {
    ring.push_back(p);
    p = p->next;
  } while (p != per);
  return ring;
}

}  // namespace pelorin::seqtest
