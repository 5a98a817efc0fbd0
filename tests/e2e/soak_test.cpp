// A whole day of generated time in a few seconds of audio: every period of a
// many-period day becomes current in order, the time passes midnight, and the
// clock never drifts from its advance formula. The test derives every display
// and status line from the -D listing and the formula, and compares them with
// what the run printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

constexpr long long DAY = 86400000;

// 48 tone-sets, one every half hour from noon: each change of carrier passes
// through silence, so every change leaves three periods behind.
std::string halfHourlyDay() {
  std::string seq;
  for (int k = 0; k < 48; ++k) seq += "t" + std::to_string(k) + ": " + std::to_string(100 + 5 * k) + "+4/20\n";
  for (int k = 0; k < 48; ++k) {
    int minutes = (12 * 60 + 30 * k) % (24 * 60);
    char line[32];
    std::snprintf(line, sizeof line, "%02d:%02d t%d\n", minutes / 60, minutes % 60, k);
    seq += line;
  }
  return seq;
}

std::string timeText(long long ms) {
  ms %= DAY;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  return text;
}

long long parseTime(const std::string& text) {
  return ((std::stoll(text.substr(0, 2)) * 60 + std::stoll(text.substr(3, 2))) * 60 + std::stoll(text.substr(6, 2))) *
         1000;
}

struct Event {
  bool display;      // a period display, or a status line
  std::string text;  // the display's two lines, or the status line's time
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << (e.display ? "display " : "status ") << e.text.substr(0, 40);
}

struct Period {
  long long start;
  std::string display;
};

std::vector<Period> listing(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  std::vector<Period> periods;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
    periods.push_back({parseTime(lines[i].substr(2, 8)), lines[i] + "\n" + lines[i + 1] + "\n"});
  return periods;
}

// The period displays and status lines of standard error, in order; the
// announcement, blank lines and the blanking of the status line left out.
std::vector<Event> shownEvents(const std::string& err) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  for (std::size_t i = 0; i < err.size(); ++i)
    if (err[i] == '\n' || err[i] == '\r') {
      tokens.push_back(err.substr(at, i + 1 - at));
      at = i + 1;
    }
  std::vector<Event> events;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t.back() == '\n' && t.rfind("* ", 0) == 0 && i + 1 < tokens.size()) {
      events.push_back({true, t + tokens[++i]});
    } else if (t.back() == '\r' && t.find_first_not_of(' ') != t.size() - 1) {
      events.push_back({false, t.substr(2, 8)});
    }
  }
  return events;
}

struct SoakRun {
  int rate;
  int block_ms, block_lo, block_bytes, group;
  long long speed;
  const char* length;
  long long seconds;
};

// The generated time after n blocks, by the advance formula: n times speed
// times the whole milliseconds, plus the fractions of n blocks, counted once
// per block; reduced into the day, except that landing exactly on midnight
// shows as DAY_MS for one block.
long long nowAfter(const SoakRun& run, long long start, long long n) {
  long long t = start + n * run.speed * run.block_ms + n * run.block_lo / 65536;
  long long r = t % DAY;
  return r == 0 && n > 0 ? DAY : r;
}

std::vector<Event> expectedEvents(const SoakRun& run, const std::vector<Period>& ring, long long start) {
  std::size_t first = ring.size() - 1;  // the period that holds the start time
  for (std::size_t i = 0; i < ring.size(); ++i)
    if (ring[i].start <= start) first = i;
  auto offset = [&](std::size_t k) {  // the k-th period entered, counted from the start time
    long long lap = static_cast<long long>(k / ring.size()) * DAY;
    long long ahead = (ring[(first + k) % ring.size()].start - start + DAY) % DAY;
    return lap + ahead - (k % ring.size() == 0 && ahead != 0 ? DAY : 0);
  };
  long long frames = run.seconds * run.rate;
  long long last_block = (frames * 4 + run.block_bytes - 1) / run.block_bytes - 1;
  std::vector<Event> events{{true, ring[first].display}, {false, timeText(nowAfter(run, start, 0))}};
  std::size_t next = 1;
  for (long long n = 0; n <= last_block; ++n) {
    long long now = nowAfter(run, start, n);
    long long elapsed = n * run.speed * run.block_ms + n * run.block_lo / 65536;
    long long reached = now == DAY ? elapsed - 1 : elapsed;  // midnight held by the period before it
    while (offset(next) <= reached) {
      events.push_back({true, ring[(first + next) % ring.size()].display});
      events.push_back({false, timeText(now)});
      ++next;
    }
    if (n == last_block) break;  // the budget ends inside this block
    bool frequent = run.speed > 20;
    long long i = n % run.group;
    if ((frequent && i % 2 == 1) || (!frequent && i == run.group - 1))
      events.push_back({false, timeText(nowAfter(run, start, n + 1))});
  }
  return events;
}

void PrintTo(const SoakRun& run, std::ostream* os) { *os << run.rate << " Hz, -q " << run.speed; }

class Soak : public testing::TestWithParam<SoakRun> {};

TEST_P(Soak, EveryPeriodInOrderWithoutDrift) {
  const SoakRun& run = GetParam();
  std::string seq = writeFile("day.seq", halfHourlyDay());
  RunResult list = runPelorin({"-D", seq});
  ASSERT_EQ(list.status, 0);
  std::vector<Period> ring = listing(list.out);
  ASSERT_EQ(ring.size(), 144u);

  RunResult play = runPelorin(
      {"-q", std::to_string(run.speed), "-r", std::to_string(run.rate), "-L", run.length, "-o", "day.raw", seq});
  ASSERT_EQ(play.status, 0) << play.err.substr(0, 300);
  EXPECT_EQ(static_cast<long long>(readFile(testDir() + "/day.raw").size()), run.seconds * run.rate * 4);

  long long start = 12 * 3600000;
  std::vector<Event> expected = expectedEvents(run, ring, start);
  std::vector<Event> shown = shownEvents(play.err);
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], expected[i]) << "event " << i;

  // More than a day went by: every period was entered, the start's own again.
  std::size_t displays = 0;
  for (const Event& e : shown) displays += e.display;
  EXPECT_GT(displays, ring.size());
}

INSTANTIATE_TEST_SUITE_P(
    Day, Soak,
    testing::Values(
        // 864 s per block: block 50 lands exactly on midnight and rests there for one block.
        SoakRun{8000, 64, 0, 2048, 32, 13500, "0:0:7", 7},
        // 1280 s per block, six blocks of them between two changes of tone-set.
        SoakRun{8000, 64, 0, 2048, 32, 20000, "0:0:5", 5},
        // A block's fraction of a millisecond is owed once per block, whatever the speed; 14001 x 92 ms
        // is no whole number of seconds, so the owed milliseconds show in the seconds on display.
        SoakRun{11025, 92, 57659, 4096, 22, 14001, "0:0:7", 7}),
    [](const testing::TestParamInfo<SoakRun>& info) {
      return std::to_string(info.param.rate) + "HzTimes" + std::to_string(info.param.speed);
    });

}  // namespace
}  // namespace pelorin::e2e
