// The table of output formats: one row for each format Pelorin writes, read
// by the option scan, the output's setup, the encoder and the completion's
// test. Every field of a row must be given (core/required.h): a new format
// cannot fall to a default.
#pragma once

#include <span>

#include "core/required.h"

namespace pelorin {

enum OutputFormat : int { FORMAT_RAW, FORMAT_WAV, FORMAT_FLAC, FORMAT_VORBIS, FORMAT_OPUS, FORMAT_MP3, FORMAT_COUNT };

// How -k sets a format's bit rate.
enum BitRateKind : int {
  BIT_RATE_NONE,     // none to set: -k is refused
  BIT_RATE_ANY,      // any rate in the row's range (Opus)
  BIT_RATE_STEPS,    // the nearest of the encoder's constant rates (MP3)
  BIT_RATE_QUALITY,  // a quality that comes out near the rate (Vorbis)
};

struct FormatRow {
  Required<OutputFormat> format;  // its place in the table
  Required<const char*> name;     // as messages show it: "FLAC", "Ogg Vorbis"
  // The endings of a file name that choose it, in any case.
  Required<const char*> ending;
  Required<const char*> other_ending;  // "" where there is no second
  Required<bool> encoded;              // written by the encoder (output/encoder.h), not as raw samples
  Required<bool> lossless;             // lossy formats are encoded from 16-bit samples only
  Required<bool> ogg;                  // an Ogg stream: its pages carry the fixed serial (output/ogg_serial.h)
  // The rates it is written at; empty: any. A run at another rate is
  // resampled to resample_to, or refused when that is 0.
  Required<std::span<const int>> rates;
  Required<int> resample_to;
  // The library's quality setting when -k is not given: Vorbis's quality
  // (0 to 1), MP3's and Opus's compression level (0 to 1); unused for the rest.
  Required<double> quality;
  Required<BitRateKind> bit_rate;  // how -k sets it
  Required<int> kbit_min;          // -k's range where it takes any rate in one
  Required<int> kbit_max;
};

// The row of a format.
const FormatRow& formatRow(OutputFormat format);

// The rows, in the order of OutputFormat.
std::span<const FormatRow> formatRows();

// The format a file name chooses by its ending, in any case: WAV for ".wav",
// FLAC for ".flac" and so on; FORMAT_RAW for every other name and for null.
OutputFormat formatOfName(const char* name);

// The name of an audio format that Pelorin does not write, in capitals
// ("M4A"), when the file name ends with one of its endings; else null.
const char* unwrittenFormatOf(const char* name);

// The format of this run's output: -O writes raw data, or WAV with -W; -o
// the format its name chooses, or WAV with -W.
OutputFormat runFormat();

// The rate the file is written at for a run at rate; 0 when the format does not take it.
int formatRate(OutputFormat format, int rate);

// MP3's constant bit rates at the file's rate, in kbit/s, lowest first.
std::span<const int> mp3BitRates(int rate);

// MP3's default bit rate at the file's rate: 192 kbit/s at 32000 Hz and above
// (MPEG-1), 96 at 16000 to 24000 Hz (MPEG-2), 40 below (MPEG-2.5).
int mp3DefaultBitRate(int rate);

}  // namespace pelorin
