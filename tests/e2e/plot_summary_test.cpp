// The summary line under pelorin-plot's title: every count agrees with its word.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// Plots the given sequence text and cuts the summary out of the SVG on standard output; without
// the heading it returns an empty string, which matches no expected summary.
std::string summaryOf(const std::string& sequence) {
  std::string seq = writeFile("day.seq", sequence);
  RunResult plot = runProgram({PELORIN_PLOT_BIN, seq});
  // A fatal ASSERT needs a void function, so a failed run is recorded here and the search still
  // goes on.
  EXPECT_EQ(plot.status, 0) << plot.err;
  const std::string head = "24-hour timeline: ";
  std::size_t at = plot.out.find(head);
  if (at == std::string::npos) return "";
  return plot.out.substr(at + head.size(), plot.out.find('<', at) - at - head.size());
}

TEST(PlotSummary, CountsAgreeWithTheirWords) {
  // The first count is the sum of the next three, as in 2 + 4 + 0 = 6; zero takes the plural, one
  // the singular.
  struct Case {
    const char* sequence;
    const char* summary;
  } cases[] = {
      {"a: 200+10/20\n12:00 a\n", "1 period, 1 steady, 0 in transitions, 0 sliding, 0 bell strikes"},
      {"a: 200+10/20\nb: 200+10/30\n08:00 a ->\n20:00 b\n",
       "3 periods, 1 steady, 1 in transition, 1 sliding, 0 bell strikes"},
      {"a: 200+10/20 bell+500/20\nb: 200+10/20\n08:00 == a\n20:00 == b\n",
       "2 periods, 2 steady, 0 in transitions, 0 sliding, 1 bell strike"},
      {"a: 200+10/20 bell+500/20\nb: 200+10/30 bell+600/20\n08:00 == a\n20:00 == b\n",
       "6 periods, 2 steady, 4 in transitions, 0 sliding, 2 bell strikes"},
  };
  for (const Case& c : cases) {
    // Names the sequence in failures raised inside summaryOf too.
    SCOPED_TRACE(c.sequence);
    EXPECT_EQ(summaryOf(c.sequence), c.summary);
  }
}

}  // namespace
}  // namespace pelorin::e2e
