// Sequence text through the timeline and a few blocks of synthesis into
// memory, every sound file a fixed bed. The first three bytes choose the
// rate, the sample format and the speed; the rest is the sequence.
#include <cstddef>
#include <cstdint>

#include "app/loop.h"
#include "app/options.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "fuzz/harness.h"
#include "output/block_size.h"
#include "output/sink.h"
#include "sequence/source.h"
#include "sequence/time_line.h"
#include "synth/bed_block.h"
#include "synth/block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "synth/volume.h"
#include "timeline/ring.h"

namespace {

constexpr int RATES[] = {10, 800, 999, 8000};
constexpr int BLOCKS = 8;

bool holdsNow(const pelorin::Period* p) {
  int t0 = p->time, t1 = p->next->time, t = pelorin::now;
  if (t1 > t0) return t0 <= t && t < t1;
  return !(t1 <= t && t < t0);
}

int chooseSpeed(std::uint8_t choice, int block_ms) {
  switch (choice % 4) {
    case 0:
      return 1;
    case 1:
      return 21;
    case 2:
      return 20000;
    default:
      return (pelorin::DAY_MS - 2) / block_ms;  // the largest the speed check lets through
  }
}

void checkBlockState() {
  using namespace pelorin;
  if (now < 0 || now > DAY_MS) fuzz::fault("generated time outside the day");
  if (!holdsNow(per)) fuzz::fault("the current period does not hold now");
  for (const Channel& ch : chan) {
    // Only a bell ringing out in a slot that has turned off shows another kind.
    bool ringing_out = ch.kind == VOICE_BELL && ch.voice.kind == VOICE_OFF && ch.phase_b > 0;
    if (ch.kind != ch.voice.kind && !ringing_out) fuzz::fault("channel kind and voice kind differ");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorin;
  if (size < 3) return 0;
  int status = fuzz::runCase([&] {
    init_sin_table();  // start-up builds it first; the reset frees it
    out_rate = RATES[data[0] % 4];
    int mode = data[1] % 3;
    out_mode = mode == 0 ? 0 : 1;
    opt_Q = data[1] / 3 % 2;
    opt_S = 1;
    fast_mult = chooseSpeed(data[2], blockSizing(out_rate).ms);
    checkSpeed();
    now = fuzz::fuzzNow(data, size);
    readSeqFrom(fuzz::memoryStream(data + 3, size - 3));
    fuzz::checkRing();
    sizeBlock();
    fuzz::useFixedBeds();
    out_mode = mode;
    now = data[2] & 4 ? fuzz::fuzzNow(data, size) : fast_tim0;
    LoopClock clock = startClock();
    // For half the inputs a volume across the range, else 0 dB; with
    // data[2]'s bit 3 a fade over the middle of the blocks, the length ending
    // before the last of them; with bit 4 it mutes halfway.
    int frames = out_blen / 2;
    bool fades = data[2] & 8;
    int step = data[0] / 4;
    startLevel(step % 2 ? step * 13 - 600 : 0, fades ? 3LL * frames : 0);
    if (fades) synth_state.level.frames_left = static_cast<long long>(frames) * BLOCKS / 2;
    corrVal(0);
    checkBlockState();
    for (int block = 0; block < BLOCKS; ++block) {
      corrVal(1);
      checkBlockState();
      if (block == BLOCKS / 2 && (data[2] & 16)) setMuted(true);
      followVolume(synth_state.level);
      BedFrames beds = readRunBeds(out_blen / 2);
      generateBlock(synth_state, beds, out_buf, out_blen / 2);
      convertBlock(out_buf, out_blen, out_mode);
      advanceClock(clock);
    }
  });
  if (status == 0) fuzz::fault("a run without a budget ended");
  fuzz::endCase();
  return 0;
}
