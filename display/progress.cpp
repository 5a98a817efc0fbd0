#include "display/progress.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace pelorin {

long long progress_total = 0;

namespace {
// Seconds left are shown up to 9999 hours; a render that slow has stalled.
constexpr double SECONDS_LEFT_MAX = 9999.0 * 3600;

double start_seconds = 0;

// The wall clock that only moves forward, in seconds.
double clockSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

int sprintTimeLeft(char* out, int room, double seconds) {
  long long left = std::llround(seconds < SECONDS_LEFT_MAX ? seconds : SECONDS_LEFT_MAX);
  long long h = left / 3600, m = left / 60 % 60, s = left % 60;
  if (h > 0) return std::snprintf(out, static_cast<std::size_t>(room), "  %lld:%02lld:%02lld left", h, m, s);
  return std::snprintf(out, static_cast<std::size_t>(room), "  %lld:%02lld left", m, s);
}
}  // namespace

void startProgress(long long total) {
  progress_total = total;
  start_seconds = clockSeconds();
}

void resetProgress() {
  progress_total = 0;
  start_seconds = 0;
}

int sprintProgress(char* out, long long written) {
  return sprintProgressAt(out, written, progress_total, clockSeconds() - start_seconds);
}

int sprintProgressAt(char* out, long long written, long long total, double seconds) {
  out[0] = 0;
  if (total <= 0) return 0;
  if (written < 0) written = 0;
  if (written > total) written = total;
  int percent = static_cast<int>(static_cast<double>(written) * 100 / static_cast<double>(total));
  int len = std::snprintf(out, PROGRESS_TEXT_MAX, "%4d%%", percent);
  // Before a second has passed, or before any byte, the pace is not known;
  // once all is written, nothing is left.
  if (seconds >= 1.0 && written > 0 && written < total) {
    double left = seconds * static_cast<double>(total - written) / static_cast<double>(written);
    len += sprintTimeLeft(out + len, PROGRESS_TEXT_MAX - len, left);
  }
  return len;
}

}  // namespace pelorin
