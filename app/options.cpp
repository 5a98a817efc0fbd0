#include "app/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "core/version.h"
#include "output/block_size.h"
#include "output/encoder.h"
#include "output/sink.h"
#include "sequence/line_reader.h"
#include "synth/volume.h"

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
    "          -v dB     Volume: raise or lower every output by dB (default 0)\n"
    "          -F time   Fade out over the last `time' of the -L or -E length\n"
    "          -S        Output from the first tone-set in the sequence (Start),\n"
    "                     instead of working in real-time.  Equivalent to `-q 1'.\n"
    "          -E        Output until the last tone-set in the sequence (End),\n"
    "                     instead of outputting forever.\n"
    "\n"
    "          -o file   Output to the given file instead of playing it: WAV,\n"
    "                     FLAC, Ogg, Opus or MP3 by its name, else raw data\n"
    "          -O        Output raw data to the standard output\n"
    "          -W        Output a WAV-format file instead of raw data\n"
    "          -k kbit   Bit rate of Opus, MP3 or Ogg output in kbit/s\n"
    "\n"
    "          -h        Show this text (also --help); --version shows the version\n"
    "Without -o or -O the sound plays on the sound device: $AUDIODEV, else \"default\".\n";
// clang-format on

// A word of the command line as a fault names it.
std::string quoted(const char* word) { return "\"" + shownText(word) + "\""; }

// The letter that a fault is about: "-b", or "\"-Db\": -b" in a group.
std::string letterOf(const char* word, char letter) {
  std::string name = std::string("-") + letter;
  return std::strlen(word) == 2 ? name : quoted(word) + ": " + name;
}

// An integer argument: an optional sign and decimal digits with optional
// white space around them ("%d" itself would wrap beyond the int range).
struct IntWord {
  bool number;  // false: no such integer at all
  int beyond;   // -1 or 1: below or above the int range; 0 within it
  int value;
};

IntWord readIntArg(const char* word) {
  errno = 0;
  char* end = nullptr;
  long long wide = std::strtoll(word, &end, 10);
  if (end == word) return {false, 0, 0};
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end) return {false, 0, 0};
  if (errno == ERANGE || wide < INT_MIN || wide > INT_MAX) return {true, wide < 0 ? -1 : 1, 0};
  return {true, 0, static_cast<int>(wide)};
}

[[noreturn]] void badArgument(char letter, const char* word, const std::string& what) {
  usage(std::string("-") + letter + " " + quoted(word) + ": " + what);
}

int readBits(const char* word) {
  IntWord bits = readIntArg(word);
  if (!bits.number || bits.beyond || (bits.value != 8 && bits.value != 16))
    badArgument('b', word, "the bits must be 8 or 16");
  return bits.value;
}

int readRate(const char* word) {
  IntWord rate = readIntArg(word);
  if (!rate.number || rate.beyond || rate.value < RATE_MIN || rate.value > RATE_MAX)
    badArgument('r', word,
                "the rate must be a whole number from " + std::to_string(RATE_MIN) + " to " + std::to_string(RATE_MAX));
  return rate.value;
}

// The largest speed at which one block's advance stays below a day, at the
// rate given so far.
int speedMax() { return (DAY_MS - 2) / blockSizing(out_rate).ms; }

[[noreturn]] void tooFast(const std::string& word) {
  badArgument('q', word.c_str(),
              "the speed must be at most " + std::to_string(speedMax()) + " at " + std::to_string(out_rate) + " Hz");
}

const char* speed_word = nullptr;  // the argument of the -q that set fast_mult

int readSpeed(const char* word) {
  IntWord mult = readIntArg(word);
  if (!mult.number) badArgument('q', word, "the speed must be a whole number");
  if (mult.beyond < 0) badArgument('q', word, "the speed must be at least " + std::to_string(INT_MIN));
  if (mult.beyond > 0) tooFast(word);
  speed_word = word;
  return mult.value <= 0 ? 1 : mult.value;
}

// A bit rate in kbit/s: a whole number, which checkEncoded measures against the format.
int readBitRate(const char* word) {
  IntWord kbit = readIntArg(word);
  if (!kbit.number || kbit.beyond || kbit.value < 1 || kbit.value > 1000)
    badArgument('k', word, "the bit rate must be a whole number of kbit/s, such as 64 or 128");
  return kbit.value;
}

// A time argument, -L's or -F's, in ms.
int readTimeArg(char letter, const char* word, const char* what) {
  int length = 0;
  int used = readTime(word, &length);
  char extra = 0;
  if (used == 0 || std::sscanf(word + used, " %c", &extra) == 1)
    badArgument(letter, word, std::string(what) + " must be hh:mm or hh:mm:ss, at most 23:59:59");
  return length;
}

// A volume in dB as tenths: an optional sign, digits and an optional
// fraction, white space around them allowed; a finer fraction is rounded to
// the nearest tenth, half away from zero. The range is checked on the value
// as written, so that "20.01" is beyond it.
[[noreturn]] void badVolume(const char* word) {
  badArgument('v', word, "the volume must be a number of dB from -60 to +20, such as -6 or 3.5");
}

int readVolume(const char* word) {
  const char* at = word;
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  long long hundredths = 0;
  bool digits = false, finer = false;
  for (; std::isdigit(static_cast<unsigned char>(*at)); ++at, digits = true)
    if (hundredths <= 100000) hundredths = 10 * hundredths + (*at - '0');
  hundredths *= 100;
  if (*at == '.') {
    ++at;
    for (int place = 10; std::isdigit(static_cast<unsigned char>(*at)); ++at, place /= 10, digits = true) {
      if (place > 0)
        hundredths += place * (*at - '0');
      else
        finer = finer || *at != '0';
    }
  }
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  if (!digits || *at) badVolume(word);
  long long limit = negative ? -100LL * VOLUME_MIN_TENTHS / 10 : 100LL * VOLUME_MAX_TENTHS / 10;
  if (hundredths > limit || (hundredths == limit && finer)) badVolume(word);
  auto tenths = static_cast<int>((hundredths + 5) / 10);
  return negative ? -tenths : tenths;
}

// What the argument of each letter that takes one is, for a fault that finds none.
const char* argumentOf(char letter) {
  switch (letter) {
    case 'b':
      return "bits after it: 8 or 16";
    case 'F':
      return "a fade time after it: hh:mm or hh:mm:ss";
    case 'k':
      return "a bit rate after it: kbit/s";
    case 'L':
      return "a length after it: hh:mm or hh:mm:ss";
    case 'o':
      return "a file name after it";
    case 'q':
      return "a speed after it: a whole number";
    case 'v':
      return "a volume after it: dB from -60 to +20";
    default:
      return "a rate after it: 10 to 1000000";
  }
}

[[noreturn]] void noSuchOption(const char* word, const char* letter) {
  unsigned char c = static_cast<unsigned char>(*letter);
  bool shown_alone = c > ' ' && c <= '~' && c != '-';  // not a byte of a wider character, a control or a dash
  std::string fault;
  if (word[1] == '-')
    fault = quoted(word) + ": no such option; the long ones are --help and --version";
  else if (std::strlen(word) == 2 || !shown_alone)
    fault = quoted(word) + ": no such option";
  else
    fault = quoted(word) + ": no such option -" + *letter;
  if (opt_i) fault += "; a tone-spec cannot begin with \"-\"";
  usage(fault);
}

[[noreturn]] void nothingAfterTheOptions() {
  usage(opt_i ? "no tone-specs after -i" : "no sequence file after the options");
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

void usage(const std::string& fault) {
  // A blank line, then the fault, where a person reads it.
  if (tty_stderr) error("%s\n%s", USAGE_TEXT, fault.c_str());
  usage();
}

int scanOptions(int argc, char** argv) {
  int next = 1;
  if (next >= argc) usage();
  while (next < argc && argv[next][0] == '-' && argv[next][1] != 0) {
    const char* word = argv[next++];
    scanLongOption(word);
    for (const char* letter = word + 1; *letter; ++letter) {
      auto argument = [&]() -> const char* {
        if (next >= argc) usage(letterOf(word, *letter) + " needs " + argumentOf(*letter));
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
        case 'F':
          opt_F = readTimeArg('F', argument(), "the fade");
          break;
        case 'L':
          opt_L = readTimeArg('L', argument(), "the length");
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
        case 'b':
          out_mode = readBits(argument()) == 8 ? 0 : 1;
          break;
        case 'k':
          opt_k = readBitRate(argument());
          break;
        case 'o':
          opt_o = argument();
          break;
        case 'q':
          opt_S = 1;
          fast_mult = readSpeed(argument());
          break;
        case 'r':
          out_rate = readRate(argument());
          break;
        case 'v':
          opt_v = readVolume(argument());
          break;
        default:
          noSuchOption(word, letter);
      }
    }
    if (next >= argc) nothingAfterTheOptions();
  }
  // Every output keeps the generated time in step with its audio, the sound
  // device (which no option names) as much as a file or a pipe; only -q speeds it.
  if (fast_mult == 0) fast_mult = 1;
  return next;
}

void checkSpeed() {
  if (fast_mult > speedMax()) tooFast(speed_word ? speed_word : std::to_string(fast_mult));
}

void checkWords(int count, char** words) {
  if (opt_i || count == 1) return;
  const char* extra = words[1];
  if (extra[0] == '-' && extra[1] != 0) usage(quoted(extra) + ": the options come before the sequence file");
  usage(quoted(extra) + ": one sequence file only");
}

void checkWav() {
  if (opt_W && !opt_o && !opt_O) error("Use -o or -O with the -W option");
  if (opt_W && opt_L < 0 && !opt_E) error("Use -L or -E with -W option to give the length of the WAV file");
  // A .wav name writes WAV as -W does.
  if (runFormat() == FORMAT_WAV && !opt_W) {
    if (opt_L < 0 && !opt_E) error("Use -L or -E with WAV output to give the length of the file");
    opt_W = 1;
  }
}

void checkFade() {
  if (opt_F >= 0 && opt_L <= 0 && !opt_E) error("Use -L or -E with -F: it fades out the end of that length");
}

void checkEncoded() {
  if (opt_o && !opt_O)
    if (const char* unwritten = unwrittenFormatOf(opt_o))
      error(
          "Pelorin can't write %s files: name the file .flac, .ogg, .opus, .mp3 or .wav, or use another name for raw "
          "data",
          unwritten);
  OutputFormat named = opt_O ? FORMAT_RAW : formatOfName(opt_o);
  const FormatRow& row = formatRow(named);
  if (opt_k > 0 && formatRow(runFormat()).bit_rate == BIT_RATE_NONE)
    error(
        "-k sets the bit rate of Opus, MP3 and Ogg output: %s",
        row.encoded ? "FLAC is lossless, and has none to set" : "raw data, WAV and the sound device have none to set");
  if (!row.encoded) return;
  const char* name = row.name;
  if (!encoderBuilt())
    error(
        "%s output not supported: this build has no libsndfile.\n"
        "Use -O and an encoder, or -W -o with a .wav name to write a WAV file.",
        name);
  if (opt_W) error("-W writes WAV: name the file .wav, or leave out -W");
  if (out_mode == 0 && !row.lossless)
    error("%s is encoded from 16-bit samples: leave out -b 8, or name the file .flac or .wav", name);
  if (row.bit_rate == BIT_RATE_ANY && opt_k > 0 && (opt_k < row.kbit_min || opt_k > row.kbit_max))
    error("%s takes %d to %d kbit/s", name, row.kbit_min.value, row.kbit_max.value);
  if (opt_L < 0 && !opt_E) error("Use -L or -E with %s output to give the length of the file", name);
}

void assembleImmediate(int count, char** words) {
  std::size_t used = std::strlen("immediate:");
  std::memcpy(buf, "immediate:", used + 1);
  for (int i = 0; i < count; ++i) {
    std::size_t len = std::strlen(words[i]);
    // Counts the space, the word and its terminator. After "immediate:" (10 characters) a
    // 9-character word needs 10 + 1 + 9 + 1 = 21 bytes, and used becomes 20. The next word's space
    // then overwrites the terminator.
    if (used + 1 + len + 1 > sizeof buf) error("Tone-specs too long");
    buf[used] = ' ';
    std::memcpy(buf + used + 1, words[i], len + 1);
    used += 1 + len;
  }
}

void resetOptions() {
  opt_D = opt_E = opt_i = opt_O = opt_Q = opt_S = opt_W = 0;
  opt_L = -1;
  opt_F = -1;
  opt_v = 0;
  opt_k = 0;
  opt_o = nullptr;
  fast_mult = 0;
  speed_word = nullptr;
  out_rate = 44100;
  out_mode = 1;
}

}  // namespace pelorin
