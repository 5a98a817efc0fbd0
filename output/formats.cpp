/*
 * Answers questions about output formats from one constant table, indexed directly by the format's
 * enum value. A file name is cut down to its ending and compared with the rows' endings, and what
 * matches no row counts as raw. The run's format combines that lookup with the option globals, so
 * it holds only once the options are set. Rates and bit rates then follow from the format chosen;
 * nothing here changes any state.
 */
#include "output/formats.h"

#include <strings.h>

#include <cstring>

#include "core/settings.h"

namespace pelorin {

namespace {
constexpr int OPUS_RATES[] = {8000, 12000, 16000, 24000, 48000};
// libsndfile refuses the others too, but leaks its encoder when it does:
// they are refused before it is asked.
constexpr int MP3_RATES[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Each of the three lists must contain the default that mp3DefaultBitRate gives for the same
// rates: 192 here, 96 and 40 in the next two.
constexpr int MPEG1_KBIT[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int MPEG2_KBIT[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int MPEG25_KBIT[] = {8, 16, 24, 32, 40, 48, 56, 64};

// Empty means no restriction: formatRate returns the run's rate unchanged before it searches.
constexpr std::span<const int> ANY_RATE{};

constexpr FormatRow ROWS[] = {
    {.format = FORMAT_RAW,
     .name = "raw",
     .ending = ".raw",
     .other_ending = "",
     .encoded = false,
     .lossless = true,
     .ogg = false,
     .rates = ANY_RATE,
     .resample_to = 0,
     .quality = 0.0,
     .bit_rate = BIT_RATE_NONE,
     .kbit_min = 0,
     .kbit_max = 0},
    {.format = FORMAT_WAV,
     .name = "WAV",
     .ending = ".wav",
     .other_ending = "",
     .encoded = false,
     .lossless = true,
     .ogg = false,
     .rates = ANY_RATE,
     .resample_to = 0,
     .quality = 0.0,
     .bit_rate = BIT_RATE_NONE,
     .kbit_min = 0,
     .kbit_max = 0},
    {.format = FORMAT_FLAC,
     .name = "FLAC",
     .ending = ".flac",
     .other_ending = "",
     .encoded = true,
     .lossless = true,
     .ogg = false,
     .rates = ANY_RATE,
     .resample_to = 0,
     .quality = 0.0,
     .bit_rate = BIT_RATE_NONE,
     .kbit_min = 0,
     .kbit_max = 0},
    // Quality 5 of Vorbis's 10: about 160 kbit/s for stereo at 44100 Hz, a
    // common choice for listening.
    {.format = FORMAT_VORBIS,
     .name = "Ogg Vorbis",
     .ending = ".ogg",
     .other_ending = ".oga",
     .encoded = true,
     .lossless = false,
     .ogg = true,
     .rates = ANY_RATE,
     .resample_to = 0,
     .quality = 0.5,
     .bit_rate = BIT_RATE_QUALITY,
     .kbit_min = 32,
     .kbit_max = 500},
    // About 128 kbit/s for stereo, where Opus is transparent for most music.
    {.format = FORMAT_OPUS,
     .name = "Ogg Opus",
     .ending = ".opus",
     .other_ending = "",
     .encoded = true,
     .lossless = false,
     .ogg = true,
     .rates = std::span<const int>(OPUS_RATES),
     .resample_to = 48000,
     .quality = 0.75,
     .bit_rate = BIT_RATE_ANY,
     .kbit_min = 6,
     .kbit_max = 256},
    // A constant bit rate, at this level mp3DefaultBitRate's.
    {.format = FORMAT_MP3,
     .name = "MP3",
     .ending = ".mp3",
     .other_ending = "",
     .encoded = true,
     .lossless = false,
     .ogg = false,
     .rates = std::span<const int>(MP3_RATES),
     .resample_to = 0,
     .quality = 0.4,
     .bit_rate = BIT_RATE_STEPS,
     .kbit_min = 8,
     .kbit_max = 320},
};
static_assert(std::size(ROWS) == FORMAT_COUNT, "a row for every format");

// Checked at compile time because formatRow indexes ROWS by the enum value: two rows swapped would
// silently give one format the other's settings.
constexpr bool inOrder() {
  for (int i = 0; i < FORMAT_COUNT; ++i)
    if (ROWS[i].format != i) return false;
  return true;
}
static_assert(inOrder(), "the rows in the order of OutputFormat");

// Audio formats that Pelorin does not write: a file named so would hold raw
// data that no player opens.
struct Unwritten {
  const char* ending;
  const char* name;
};
constexpr Unwritten UNWRITTEN[] = {
    {".m4a", "M4A"},   {".aac", "AAC"}, {".wma", "WMA"}, {".aif", "AIFF"},
    {".aiff", "AIFF"}, {".caf", "CAF"}, {".mka", "MKA"},
};

// The ending of a file name: from its last dot, when no slash follows it.
const char* endingOf(const char* name) {
  if (!name) return nullptr;
  const char* dot = std::strrchr(name, '.');
  // The slash test keeps a directory's dot from counting: "out.d/take" has no ending, while
  // "a.b.flac" gives ".flac".
  return dot && !std::strchr(dot, '/') ? dot : nullptr;
}

// Whole endings are compared, so ".aif" does not match ".aiff"; an empty second ending matches
// nothing.
bool same(const char* ending, const char* other) { return *other && strcasecmp(ending, other) == 0; }
}  // namespace

const FormatRow& formatRow(OutputFormat format) { return ROWS[format]; }

std::span<const FormatRow> formatRows() { return ROWS; }

OutputFormat formatOfName(const char* name) {
  const char* ending = endingOf(name);
  if (!ending) return FORMAT_RAW;
  for (const FormatRow& row : ROWS)
    if (same(ending, row.ending) || same(ending, row.other_ending)) return row.format;
  return FORMAT_RAW;
}

const char* unwrittenFormatOf(const char* name) {
  const char* ending = endingOf(name);
  if (!ending) return nullptr;
  for (const Unwritten& u : UNWRITTEN)
    if (same(ending, u.ending)) return u.name;
  return nullptr;
}

OutputFormat runFormat() {
  // With -O the name given to -o is not looked at; without either, the null name yields raw.
  OutputFormat named = opt_O ? FORMAT_RAW : formatOfName(opt_o);
  // WAV replaces only unencoded formats: with -W, "take.raw" becomes WAV but "take.flac" stays
  // FLAC.
  return opt_W && !formatRow(named).encoded ? FORMAT_WAV : named;
}

int formatRate(OutputFormat format, int rate) {
  const FormatRow& row = formatRow(format);
  if (row.rates.value.empty()) return rate;
  for (int taken : row.rates.value)
    if (rate == taken) return rate;
  // Opus at 44100 Hz ends here with 48000, MP3 at 96000 Hz with 0, a refusal.
  return row.resample_to;
}

std::span<const int> mp3BitRates(int rate) {
  if (rate >= 32000) return MPEG1_KBIT;
  // The spans are spelled out because arrays of 14 and 8 elements share no type that the
  // conditional could yield.
  return rate >= 16000 ? std::span<const int>(MPEG2_KBIT) : std::span<const int>(MPEG25_KBIT);
}

// The thresholds must stay those of mp3BitRates, or a default could fall outside its list.
int mp3DefaultBitRate(int rate) { return rate >= 32000 ? 192 : rate >= 16000 ? 96 : 40; }

}  // namespace pelorin
