#include "synth/block.h"

#include <cstring>

#include "core/fatal.h"
#include "core/loop.h"
#include "core/records.h"
#include "output/sink.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/sine_table.h"

namespace pelorin {

namespace {
constexpr std::int64_t SUM_MAX = 2147483647;
constexpr std::int64_t SUM_MIN = -2147483648LL;

inline int advancePhase(int& phase, int step) {
  phase = static_cast<int>((static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(step)) & PHASE_MASK);
  return sin_table[phase >> 16];
}

// Bits 16 to 31 of the sum, saturated at the 32-bit range.
inline std::int16_t topBits(std::int64_t sum) {
  if (sum > SUM_MAX) sum = SUM_MAX;
  if (sum < SUM_MIN) sum = SUM_MIN;
  return static_cast<std::int16_t>(sum >> 16);
}

// One decay step of a ringing bell, every out_rate / 20 + 1 sounding frames.
inline void decayBell(Channel& ch) {
  if (--ch.step_b >= 0) return;
  ch.step_b = out_rate / 20;
  ch.phase_b = ch.phase_b - ch.phase_b / 12 - 1;
}
}  // namespace

void generateBlock(std::int16_t* out, int frames) {
  for (int f = 0; f < frames; ++f) {
    std::int64_t noise = noiseValue();
    std::int64_t left = 0, right = 0;
    for (Channel& ch : chan) {
      switch (ch.kind) {
        case VOICE_BINAURAL:
          left += static_cast<std::int64_t>(ch.amp) * advancePhase(ch.phase_a, ch.step_a);
          right += static_cast<std::int64_t>(ch.amp) * advancePhase(ch.phase_b, ch.step_b);
          break;
        case VOICE_PINK:
          left += ch.amp * noise;
          right += ch.amp * noise;
          break;
        case VOICE_BELL:
          if (ch.phase_b != 0) {
            std::int64_t v = static_cast<std::int64_t>(ch.phase_b) * advancePhase(ch.phase_a, ch.step_a);
            left += v;
            right += v;
            decayBell(ch);
          }
          break;
        default:
          break;
      }
    }
    out[2 * f] = topBits(left);
    out[2 * f + 1] = topBits(right);
  }
}

void convertBlock(std::int16_t* out, int values, int mode) {
  if (mode == 0) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    for (int i = 0; i < values; ++i) {
      unsigned v = static_cast<std::uint16_t>(out[i]);
      bytes[i] = static_cast<unsigned char>((v >> 8) + 128);
    }
  } else if (mode == 2) {
    for (int i = 0; i < values; ++i) {
      auto v = static_cast<std::uint16_t>(out[i]);
      out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((v << 8) | (v >> 8)));
    }
  }
}

void outChunk() {
  generateBlock(out_buf, out_blen / 2);
  convertBlock(out_buf, out_blen, out_mode);
  if (byte_count <= 0) {
    writeOut(out_buf, out_bsiz);
  } else if (byte_count <= out_bsiz) {
    writeOut(out_buf, static_cast<int>(byte_count));
    finish(0);
  } else {
    writeOut(out_buf, out_bsiz);
    byte_count -= out_bsiz;
  }
}

}  // namespace pelorin
