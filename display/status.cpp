#include "display/status.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/line_buffers.h"
#include "core/settings.h"
#include "core/standard_fds.h"
#include "core/timeofday.h"
#include "display/progress.h"
#include "display/terminal.h"
#include "output/device.h"
#include "output/sink.h"
#include "synth/channels.h"
#include "synth/volume.h"

namespace pelorin {

int tty_erase = 0;
volatile std::sig_atomic_t tty_status_shown = 0;

namespace {
constexpr int STATUS_TIME_LEN = 10;  // the two blanks and the time, kept whatever the width
std::string final_status;            // on a terminal: a parallel render's last block's line
bool final_kept = false;
std::uint64_t clipped_shown = 0;  // the samples saturated by the last status line

// Room for the marks and the progress after the voices.
constexpr int TAIL_TEXT_MAX = 64 + PROGRESS_TEXT_MAX;

// The marks a person at a terminal reads after the voices: paused (by the
// key), the volume when it is not 0 dB, muted, and samples saturated since
// the line before.
int sprintMarks(char* out, bool clipping) {
  int len = 0;
  if (devicePaused()) len += std::snprintf(out + len, 16, "  paused");
  int tenths = volumeTenths();
  if (tenths != 0)
    len += std::snprintf(out + len, 16, "  %c%d.%d dB", tenths < 0 ? '-' : '+', std::abs(tenths) / 10,
                         std::abs(tenths) % 10);
  if (volumeMuted()) len += std::snprintf(out + len, 16, "  muted");
  if (clipping) len += std::snprintf(out + len, 16, "  clipping");
  return len;
}

// Puts text and, on a terminal, the progress into buf, cut to the columns the
// line may fill; returns the length. On a narrow terminal the voices give way
// to the progress, which then still shows.
int fitStatus(const char* text, int len, long long written, int columns, bool clipping) {
  if (!tty_stderr) {
    int kept = len < LINE_SIZE - 1 ? len : LINE_SIZE - 1;
    std::memcpy(buf, text, static_cast<std::size_t>(kept));
    return kept;
  }
  char progress[TAIL_TEXT_MAX];
  int shown = sprintMarks(progress, clipping);
  shown += sprintProgress(progress + shown, written);
  int room = columns - shown;
  if (room < STATUS_TIME_LEN) room = STATUS_TIME_LEN;
  int kept = len < room ? len : room;
  std::memcpy(buf, text, static_cast<std::size_t>(kept));
  std::memcpy(buf + kept, progress, static_cast<std::size_t>(shown));
  kept += shown;
  return kept < columns ? kept : columns;
}
}  // namespace

void formStatus(DisplayLine& line) {
  line.len = 0;
  addLength(line, std::snprintf(line.text, 3, "  "));
  addLength(line, sprintTime(line.text + line.len, now));
  int shown = VOICE_SLOTS;
  while (shown > 1 && chan[shown - 1].voice.kind == VOICE_OFF) --shown;
  for (int i = 0; i < shown; ++i) addLength(line, sprintVoice(line.text + line.len, &chan[i].voice, nullptr));
}

void printStatus(const char* text, int len) {
  if (opt_Q) return;
  int columns = LINE_SIZE - 1;
  if (tty_stderr) columns = std::min(columns, statusColumns());
  bool clipping = clippedSamples() > clipped_shown;
  clipped_shown = clippedSamples();
  int kept = fitStatus(text, len, progress_total - byte_count, columns, clipping);
  // Blanks over the rest of a longer previous line, but never past the
  // columns the line may fill: on a terminal those would wrap.
  int end = kept;
  for (; end < tty_erase && end < columns; ++end) buf[end] = ' ';
  buf[end] = 0;
  tty_erase = kept;
  tty_status_shown = tty_stderr && kept > 0;
  std::fprintf(stderr, "%s\r", buf);
  std::fflush(stderr);
}

void status() {
  if (opt_Q) return;
  static DisplayLine line;  // large; one per process is enough
  formStatus(line);
  printStatus(line.text, line.len);
}

void eraseStatus() {
  if (!tty_erase) return;
  std::fprintf(stderr, "%*s\r", tty_erase, "");
  tty_erase = 0;
  tty_status_shown = 0;
}

void keepFinalStatus(const char* text, int len) {
  final_status.assign(text, static_cast<std::size_t>(len));
  final_kept = true;
}

void endStatusLine() {
  if (!tty_stderr || !tty_erase) return;
  // A render that reached its end says so, and where: rather than leave the
  // share and the time of the last refresh, up to two seconds behind.
  if (progress_total > 0 && byte_count == 0) {
    if (final_kept)
      printStatus(final_status.data(), static_cast<int>(final_status.size()));
    else
      status();
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  tty_erase = 0;
  tty_status_shown = 0;
}

namespace {
constexpr char CLIP_ADVICE[] = ": lower the amplitudes or use -v\n";

// Appends the decimal digits of value at out; returns the end. Async-signal-safe.
char* putDigits(char* out, std::uint64_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 || n < width);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// The line that reports the saturated samples, formed without the standard
// library, so that a signal's handler may form it too; returns its length.
int formClipLine(char* out) {
  char* at = putDigits(out, clippedSamples(), 1);
  constexpr char COUNTED[] = " samples clipped, the first at ";
  for (const char* c = COUNTED; *c; ++c) *at++ = *c;
  int seconds = firstClipTime() % DAY_MS / 1000;
  at = putDigits(at, static_cast<std::uint64_t>(seconds / 3600), 2);
  *at++ = ':';
  at = putDigits(at, static_cast<std::uint64_t>(seconds / 60 % 60), 2);
  *at++ = ':';
  at = putDigits(at, static_cast<std::uint64_t>(seconds % 60), 2);
  for (const char* c = CLIP_ADVICE; *c; ++c) *at++ = *c;
  return static_cast<int>(at - out);
}

constexpr int CLIP_LINE_MAX = 128;

bool clipLineDue() { return tty_stderr && !opt_Q && clippedSamples() > 0; }
}  // namespace

void reportClipping() {
  if (!clipLineDue()) return;
  char line[CLIP_LINE_MAX];
  int len = formClipLine(line);
  std::fwrite(line, 1, static_cast<std::size_t>(len), stderr);
  std::fflush(stderr);
}

void reportClippingOnSignal() {
  if (!clipLineDue()) return;
  char line[CLIP_LINE_MAX];
  ssize_t ignored = write(userStderr(), line, static_cast<std::size_t>(formClipLine(line)));
  (void)ignored;
}

void endStatusLineOnSignal() {
  if (tty_status_shown) {
    ssize_t ignored = write(userStderr(), "\n", 1);
    (void)ignored;
  }
}

void resetStatus() {
  final_status.clear();
  final_kept = false;
  clipped_shown = 0;
  tty_erase = 0;
  tty_status_shown = 0;
}

}  // namespace pelorin
