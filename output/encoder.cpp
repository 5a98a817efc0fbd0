#include "output/encoder.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/settings.h"
#include "core/stop_signals.h"
#include "output/destination.h"

namespace pelorin {

EncodedFormat encodedFormatOf(const char* name) {
  if (!name) return ENCODED_NONE;
  const char* dot = std::strrchr(name, '.');
  if (!dot || std::strchr(dot, '/')) return ENCODED_NONE;
  struct Extension {
    const char* text;
    EncodedFormat format;
  };
  static constexpr Extension EXTENSIONS[] = {
      {".flac", ENCODED_FLAC}, {".ogg", ENCODED_VORBIS}, {".oga", ENCODED_VORBIS},
      {".opus", ENCODED_OPUS}, {".mp3", ENCODED_MP3},
  };
  for (const Extension& e : EXTENSIONS)
    if (strcasecmp(dot, e.text) == 0) return e.format;
  return ENCODED_NONE;
}

const char* encodedFormatName(EncodedFormat format) {
  switch (format) {
    case ENCODED_FLAC:
      return "FLAC";
    case ENCODED_VORBIS:
      return "Ogg Vorbis";
    case ENCODED_OPUS:
      return "Ogg Opus";
    case ENCODED_MP3:
      return "MP3";
    case ENCODED_NONE:
      break;
  }
  return "raw";
}

bool encodedIsLossy(EncodedFormat format) { return format != ENCODED_NONE && format != ENCODED_FLAC; }

EncodedFormat runEncodedFormat() { return opt_O ? ENCODED_NONE : encodedFormatOf(opt_o); }

int encodedRate(EncodedFormat format, int rate) {
  if (format != ENCODED_OPUS) return rate;
  for (int taken : {8000, 12000, 16000, 24000, 48000})
    if (rate == taken) return rate;
  return 48000;
}

bool startEncodedOutput() {
  // The encoder takes the frames from the first; a start it refuses leaves no
  // file that this run made.
  if (const char* reason = startEncoder()) {
    discardCreatedOutput();
    releaseStopSignals();
    error("Can't encode \"%s\": %s", shownText(opt_o).c_str(), reason);
  }
  // From here a stop finds the encoder holding the file (encoderTakesStop).
  releaseStopSignals();
  if (!opt_Q) std::fprintf(stderr, "Outputting %s\n", encoderDescription());
  return true;
}

}  // namespace pelorin
