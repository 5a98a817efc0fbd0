/*
 * Turns wall-clock readings into milliseconds on a 24-hour circle and does arithmetic on that
 * circle. setupMidn fixes the origin that calcNow measures from, so it must run first; runStart
 * then keeps one calcNow reading. The period functions and readTime touch no shared state.
 */
#include "core/timeofday.h"

#include <sys/time.h>

#include <cstdio>

#include "core/fatal.h"
#include "core/records.h"

namespace pelorin {

std::time_t time_midnight = 0;
int now = 0;
int run_start = -1;

namespace {

// The time of day for a wall-clock reading, given the midnight origin: a
// reading before the origin, or days after it, still falls within the day.
int timeOfDayAt(long long seconds, long long microseconds, std::time_t midnight) {
  long long ms = (seconds - static_cast<long long>(midnight)) * 1000 + microseconds / 1000;
  long long t = ms % DAY_MS;
  // The remainder keeps the sign of ms: 1000 ms before the origin gives -1000, which becomes
  // DAY_MS - 1000.
  if (t < 0) t += DAY_MS;
  return static_cast<int>(t);
}

}  // namespace

void resetTimeOfDay() {
  time_midnight = 0;
  now = 0;
  run_start = -1;
}

int t_per24(int t0, int t1) {
  int d = t1 - t0;
  if (d <= 0) d += DAY_MS;
  return d;
}

int t_per0(int t0, int t1) {
  int d = t1 - t0;
  if (d < 0) d += DAY_MS;
  return d;
}

int t_mid(int t0, int t1) {
  int s = t0 + t1;  // at most 3 x DAY_MS, well inside an int
  // From 23:00 to 01:00 the sum is 24 h, with the added day 48 h; half is 24 h, which the
  // remainder turns into 0:00.
  if (t1 < t0) s += DAY_MS;
  return (s / 2) % DAY_MS;
}

void setupMidn() {
  std::time_t t = std::time(nullptr);
  const std::tm* local = std::localtime(&t);
  if (!local) error("Can't get current time");
  std::tm fields = *local;
  fields.tm_sec = 0;
  fields.tm_min = 0;
  fields.tm_hour = 0;
  time_midnight = std::mktime(&fields);
}

int calcNow() {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) error("Can't get current time");
  return timeOfDayAt(tv.tv_sec, tv.tv_usec, time_midnight);
}

long long wallClockMs() {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) error("Can't get current time");
  return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int runStart() {
  // Midnight reads as 0, so only a negative value can mean not yet read.
  if (run_start < 0) run_start = calcNow();
  return run_start;
}

int readTime(const char* text, int* out) {
  int hh = 0, mm = 0, ss = 0, used = 0;
  if (std::sscanf(text, "%2d:%2d:%2d%n", &hh, &mm, &ss, &used) != 3) {
    ss = 0;
    // "12:30:x" also lands here: it gives 12:30 with 5 characters used, and ":x" is left to the
    // caller.
    if (std::sscanf(text, "%2d:%2d%n", &hh, &mm, &used) < 2) return 0;
  }
  if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return 0;
  *out = ((hh * 60 + mm) * 60 + ss) * 1000;
  return used;
}

}  // namespace pelorin
