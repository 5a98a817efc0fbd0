#include "app/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "core/version.h"
#include "output/block_size.h"
#include "output/encoder.h"
#include "output/sink.h"
#include "sequence/line_reader.h"

namespace pelorin {

namespace {

constexpr int RATE_MIN = 10;  // the smallest rate whose block holds a whole frame
constexpr int RATE_MAX = 1000000;

// The text as it is shown: a line of it on each line here.
// clang-format off
const char USAGE_TEXT[] =
    "Pelorin version " PELORIN_VERSION "\n"
    "\n"
    "Usage: pelorin [options] seq-file\n"
    "       pelorin [options] -i tone-specs ...\n"
    "\n"
    "Options:  -D        Display the full interpreted sequence instead of playing it\n"
    "          -Q        Quiet - don't display running status\n"
    "          -i        Immediate.  Take the remainder of the command line to be\n"
    "                     tone-specifications, and play them continuously\n"
    "          -q mult   Quick.  Run through quickly (real time x `mult') from the\n"
    "                     start time, rather than wait for real time to pass\n"
    "\n"
    "          -r rate   Manually select the output rate (default is 44100 Hz)\n"
    "          -b bits   Select the number bits for output (8 or 16, default 16)\n"
    "          -L time   Select the length of time (hh:mm or hh:mm:ss) to output\n"
    "                     for.  Default is to output forever.\n"
    "          -S        Output from the first tone-set in the sequence (Start),\n"
    "                     instead of working in real-time.  Equivalent to `-q 1'.\n"
    "          -E        Output until the last tone-set in the sequence (End),\n"
    "                     instead of outputting forever.\n"
    "\n"
    "          -o file   Output raw data to the given file instead of /dev/dsp\n"
    "          -O        Output raw data to the standard output\n"
    "          -W        Output a WAV-format file instead of raw data\n";
// clang-format on

// An integer argument: an optional sign and decimal digits with optional white
// space around them, within the int range ("%d" itself would wrap beyond it).
int readIntArg(const char* word) {
  errno = 0;
  char* end = nullptr;
  long long wide = std::strtoll(word, &end, 10);
  if (end != word && (errno == ERANGE || wide < INT_MIN || wide > INT_MAX)) usage();
  int value = 0;
  char extra = 0;
  if (std::sscanf(word, "%d %c", &value, &extra) != 1) usage();
  return value;
}

int readLengthArg(const char* word) {
  int length = 0;
  int used = readTime(word, &length);
  if (used == 0) usage();
  char extra = 0;
  if (std::sscanf(word + used, " %c", &extra) == 1) usage();
  return length;
}

// The usage text on standard output, as usage writes it on standard error
// (error's newline included).
[[noreturn]] void help() { finishWithText((std::string(USAGE_TEXT) + "\n").c_str()); }

// --help and --version, the words a user of any command line tries first.
void scanLongOption(const char* word) {
  if (std::strcmp(word, "--help") == 0) help();
  if (std::strcmp(word, "--version") == 0) finishWithText("pelorin " PELORIN_VERSION "\n");
}

}  // namespace

void usage() { error("%s", USAGE_TEXT); }

int scanOptions(int argc, char** argv) {
  int next = 1;
  if (next >= argc) usage();
  while (next < argc && argv[next][0] == '-' && argv[next][1] != 0) {
    const char* word = argv[next++];
    scanLongOption(word);
    for (const char* letter = word + 1; *letter; ++letter) {
      auto argument = [&]() -> const char* {
        if (next >= argc) usage();
        return argv[next++];
      };
      switch (*letter) {
        case 'D':
          opt_D = 1;
          break;
        case 'E':
          opt_E = 1;
          break;
        case 'h':
          help();
        case 'i':
          opt_i = 1;
          break;
        case 'L':
          opt_L = readLengthArg(argument());
          break;
        case 'O':
          opt_O = 1;
          break;
        case 'Q':
          opt_Q = 1;
          break;
        case 'S':
          opt_S = 1;
          break;
        case 'W':
          opt_W = 1;
          break;
        case 'b': {
          int bits = readIntArg(argument());
          if (bits != 8 && bits != 16) usage();
          out_mode = bits == 8 ? 0 : 1;
          break;
        }
        case 'o':
          opt_o = argument();
          break;
        case 'q': {
          opt_S = 1;
          int mult = readIntArg(argument());
          fast_mult = mult <= 0 ? 1 : mult;
          break;
        }
        case 'r': {
          int rate = readIntArg(argument());
          if (rate < RATE_MIN || rate > RATE_MAX) usage();
          out_rate = rate;
          break;
        }
        default:
          usage();
      }
    }
    if (next >= argc) usage();
  }
  // Every output keeps the generated time in step with its audio, the sound
  // device (which no option names) as much as a file or a pipe; only -q speeds it.
  if (fast_mult == 0) fast_mult = 1;
  return next;
}

void checkSpeed() {
  if (fast_mult <= 1) return;
  const BlockSize& size = runBlock();
  long long advance = static_cast<long long>(fast_mult - 1) * size.ms + size.ms + 1;
  if (advance >= DAY_MS) usage();
}

void checkWav() {
  if (opt_W && !opt_o && !opt_O) error("Use -o or -O with the -W option");
  if (opt_W && opt_L < 0 && !opt_E) error("Use -L or -E with -W option to give the length of the WAV file");
}

void checkEncoded() {
  EncodedFormat format = runEncodedFormat();
  if (format == ENCODED_NONE) return;
  const char* name = encodedFormatName(format);
  if (!encoderBuilt())
    error(
        "%s output not supported: this build has no libsndfile.\n"
        "Use -O and an encoder, or -W -o with a .wav name to write a WAV file.",
        name);
  if (opt_W) error("-W writes WAV: name the file .wav, or leave out -W");
  if (out_mode == 0 && encodedIsLossy(format))
    error("%s is encoded from 16-bit samples: leave out -b 8, or name the file .flac or .wav", name);
  if (opt_L < 0 && !opt_E) error("Use -L or -E with %s output to give the length of the file", name);
}

void assembleImmediate(int count, char** words) {
  std::size_t used = std::strlen("immediate:");
  std::memcpy(buf, "immediate:", used + 1);
  for (int i = 0; i < count; ++i) {
    std::size_t len = std::strlen(words[i]);
    if (used + 1 + len + 1 > sizeof buf) error("Tone-specs too long");
    buf[used] = ' ';
    std::memcpy(buf + used + 1, words[i], len + 1);
    used += 1 + len;
  }
}

void resetOptions() {
  opt_D = opt_E = opt_i = opt_O = opt_Q = opt_S = opt_W = 0;
  opt_L = -1;
  opt_o = nullptr;
  fast_mult = 0;
  out_rate = 44100;
  out_mode = 1;
}

}  // namespace pelorin
