#include "synth/block.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/records.h"
#include "core/settings.h"
#include "synth/bell.h"
#include "synth/brown_noise.h"
#include "synth/noise.h"
#include "synth/sine_table.h"
#include "synth/vector_path.h"
#include "synth/white_noise.h"

namespace pelorin {

namespace {

// Frames mixed at a time: the sums of a run stay in the first-level cache while
// each channel adds its share, one channel after another. Every channel's kind
// and parameters are fixed for the block, so the choice of loop is made once
// per channel and run, never per frame.
constexpr int RUN_FRAMES = 256;

constexpr std::int64_t SUM_MAX = 2147483647;
constexpr std::int64_t SUM_MIN = -2147483648LL;

// The largest size of a bed's sample.
constexpr std::int64_t BED_PEAK = 32768;

// The table entry of a phase; the phase wraps modulo 2^32, and bits 16 to 29
// are the same as those of the phase masked to 30 bits.
inline int sineAt(std::uint32_t phase) { return sin_table[(phase >> 16) & (SIN_SIZE - 1)]; }

// Bits 16 to 31 of the sum, saturated at the 32-bit range.
inline std::int16_t topBits(std::int64_t sum) {
  sum = std::clamp(sum, SUM_MIN, SUM_MAX);
  return static_cast<std::int16_t>(sum >> 16);
}

// A sum that provably stays within 32 bits needs neither the wide type nor the
// saturation, and its runs of additions and shifts vectorise.
inline std::int16_t topBits(std::int32_t sum) { return static_cast<std::int16_t>(sum >> 16); }

// Table look-ups at scattered indices are fastest one at a time: a vector
// build of this loop would assemble each vector lane by lane. An empty asm
// that claims to change the phase keeps the loop scalar and costs nothing.
inline void keepScalar(std::uint32_t& phase) { asm("" : "+r"(phase)); }

// The frame sums of a run, left and right interleaved as in the output.
template <typename Sum>
struct Mix {
  Sum sum[2 * RUN_FRAMES];
};

// Each noise is the same value in every channel of its kind, so their
// products add up to the product with the sum of their amplitudes, exactly.
struct NoiseAmps {
  std::int64_t pink, white, brown;
};

NoiseAmps noiseAmplitudes(const Channel* channels) {
  NoiseAmps amps{0, 0, 0};
  for (const Channel& ch : std::span(channels, VOICE_SLOTS)) {
    switch (ch.kind) {
      case VOICE_PINK:
        amps.pink += ch.amp;
        break;
      case VOICE_WHITE:
        amps.white += ch.amp;
        break;
      case VOICE_BROWN:
        amps.brown += ch.amp;
        break;
      case VOICE_OFF:
      case VOICE_BINAURAL:
      case VOICE_BELL:
      case VOICE_ISO:
      case VOICE_MONO:
      case VOICE_FILE:
        break;
    }
  }
  return amps;
}

inline std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// The largest magnitude any frame sum of this run can reach. Every channel of
// the bell kind counts, a bell ringing out in a slot that shows off among them;
// a bed's sample reaches 32768 in size.
// A ringing bell's amplitude only shrinks in size as it decays, except that a
// negative one smaller than 12 in size grows to -12 and stays there.
std::int64_t sumBound(const Channel* channels, const NoiseAmps& amps) {
  std::int64_t bound =
      magnitude(amps.pink) * SIN_PEAK + magnitude(amps.white) * WHITE_PEAK + magnitude(amps.brown) * BROWN_PEAK;
  for (const Channel& ch : std::span(channels, VOICE_SLOTS)) {
    std::int64_t amp = 0;
    switch (ch.kind) {
      case VOICE_BINAURAL:
      case VOICE_ISO:   // its carrier's sine times an envelope of at most 1
      case VOICE_MONO:  // the mean of two sines
        amp = ch.amp;
        break;
      case VOICE_BELL:
        amp = std::max<std::int64_t>(magnitude(ch.phase_b), 12);
        // A waiting strike may ring at its own amplitude before the run ends.
        if (ch.strike_due) amp = std::max<std::int64_t>(amp, magnitude(ch.strike_amp));
        break;
      case VOICE_FILE:
        bound += std::max(magnitude(ch.amp), magnitude(ch.amp_end)) * BED_PEAK;
        break;
      case VOICE_OFF:
      case VOICE_PINK:
      case VOICE_WHITE:
      case VOICE_BROWN:
        break;  // the noises are bounded above, by their summed amplitudes
    }
    bound += magnitude(amp) * SIN_PEAK;
  }
  return bound;
}

// The noise values of a run, each only when a channel of its kind sounds:
// white and brown are functions of the frame number and need nothing of the
// frames before; pink is sought to where it stands when it sounds again
// (resumePink).
struct NoiseRun {
  int pink[RUN_FRAMES];
  int white[RUN_FRAMES];
  int brown[RUN_FRAMES];
};

// Both ears hear the same value of the voice: the sums of a run take it twice.
template <typename Sum>
void addToBothEars(Mix<Sum>& mix, Sum amp, const int* values, int frames) {
  for (int f = 0; f < frames; ++f) {
    Sum v = amp * values[f];
    mix.sum[2 * f] += v;
    mix.sum[2 * f + 1] += v;
  }
}

template <typename Sum>
void clearMix(Mix<Sum>& mix, int frames) {
  std::fill(mix.sum, mix.sum + 2 * frames, Sum{0});
}

// Starts the run's sums with the noises; false when none sounds, which leaves
// the sums unwritten: the first voice then sets them rather than adding to
// zeros (clearMix where it does not).
template <typename Sum, bool PINK>
bool startMix(Mix<Sum>& mix, const NoiseRun& noise, const NoiseAmps& amps, int frames) {
  if constexpr (PINK) {
    Sum pink_amp = static_cast<Sum>(amps.pink);
    for (int f = 0; f < frames; ++f) {
      Sum v = pink_amp * noise.pink[f];
      mix.sum[2 * f] = v;
      mix.sum[2 * f + 1] = v;
    }
  } else {
    if (amps.white == 0 && amps.brown == 0) return false;
    clearMix(mix, frames);
  }
  // White and brown are made only when a channel of theirs sounds.
  if (amps.white != 0) addToBothEars(mix, static_cast<Sum>(amps.white), noise.white, frames);
  if (amps.brown != 0) addToBothEars(mix, static_cast<Sum>(amps.brown), noise.brown, frames);
  return true;
}

// With first, the pair sets the sums instead of adding to them.
template <typename Sum>
void addBinaural(Channel& ch, Mix<Sum>& mix, int frames, bool first) {
  std::uint32_t phase_l = static_cast<std::uint32_t>(ch.phase_a), step_l = static_cast<std::uint32_t>(ch.step_a);
  std::uint32_t phase_r = static_cast<std::uint32_t>(ch.phase_b), step_r = static_cast<std::uint32_t>(ch.step_b);
  Sum amp = ch.amp;
  if constexpr (sizeof(Sum) == 4) {
    // The look-ups first, then the products in one straight pass that
    // vectorises; 64-bit products gain nothing from the split.
    int wave[2 * RUN_FRAMES];
    for (int f = 0; f < frames; ++f) {
      phase_l += step_l;
      phase_r += step_r;
      keepScalar(phase_l);
      wave[2 * f] = sineAt(phase_l);
      wave[2 * f + 1] = sineAt(phase_r);
    }
    if (first)
      for (int i = 0; i < 2 * frames; ++i) mix.sum[i] = amp * wave[i];
    else
      for (int i = 0; i < 2 * frames; ++i) mix.sum[i] += amp * wave[i];
  } else {
    if (first) clearMix(mix, frames);
    for (int f = 0; f < frames; ++f) {
      phase_l += step_l;
      phase_r += step_r;
      mix.sum[2 * f] += amp * sineAt(phase_l);
      mix.sum[2 * f + 1] += amp * sineAt(phase_r);
    }
  }
  ch.phase_a = maskedPhase(phase_l);
  ch.phase_b = maskedPhase(phase_r);
}

// The pulse of an isochronic tone as a factor of 2^15: sin^2 of its phase
// over the first half of each cycle, from the table's entry cut to 15 bits,
// and 0 over the second half (bit 29 of the phase).
inline int pulseEnvelope(int entry, bool second_half) {
  int h = entry >> 4;
  return second_half ? 0 : (h * h) >> 15;
}

// An isochronic tone: its carrier's sine times the pulse's envelope, in both
// ears, near the table's scale (at most 524272 in size). Unlike a binaural
// pair's, each phase is read before it is advanced, so a new voice starts
// with both phases at 0: silent, at the start of a pulse.
template <typename Sum>
void addIsochronic(Channel& ch, Mix<Sum>& mix, int frames) {
  constexpr std::uint32_t HALF_CYCLE_BIT = 1u << 29;
  std::uint32_t carrier = static_cast<std::uint32_t>(ch.phase_a), carrier_step = static_cast<std::uint32_t>(ch.step_a);
  std::uint32_t pulse = static_cast<std::uint32_t>(ch.phase_b), pulse_step = static_cast<std::uint32_t>(ch.step_b);
  int tone[RUN_FRAMES], envelope[RUN_FRAMES];
  for (int f = 0; f < frames; ++f) {
    tone[f] = sineAt(carrier);
    envelope[f] = pulseEnvelope(sineAt(pulse), (pulse & HALF_CYCLE_BIT) != 0);
    carrier += carrier_step;
    pulse += pulse_step;
    keepScalar(carrier);
  }
  // The products in a straight pass that vectorises: 16 bits of the sine
  // times the 15-bit envelope stay within 31.
  int value[RUN_FRAMES];
  for (int f = 0; f < frames; ++f) value[f] = ((tone[f] >> 4) * envelope[f]) >> 11;
  addToBothEars(mix, static_cast<Sum>(ch.amp), value, frames);
  ch.phase_a = maskedPhase(carrier);
  ch.phase_b = maskedPhase(pulse);
}

// A monaural beat: the mean of the pair's two sines, in both ears; each
// phase read before it is advanced, as for an isochronic tone.
template <typename Sum>
void addMonaural(Channel& ch, Mix<Sum>& mix, int frames) {
  std::uint32_t phase_a = static_cast<std::uint32_t>(ch.phase_a), step_a = static_cast<std::uint32_t>(ch.step_a);
  std::uint32_t phase_b = static_cast<std::uint32_t>(ch.phase_b), step_b = static_cast<std::uint32_t>(ch.step_b);
  int value[RUN_FRAMES];
  for (int f = 0; f < frames; ++f) {
    value[f] = (sineAt(phase_a) + sineAt(phase_b)) >> 1;
    phase_a += step_a;
    phase_b += step_b;
    keepScalar(phase_a);
  }
  addToBothEars(mix, static_cast<Sum>(ch.amp), value, frames);
  ch.phase_a = maskedPhase(phase_a);
  ch.phase_b = maskedPhase(phase_b);
}

// A ringing bell sounds at its present amplitude for as long as it holds it;
// a silent bell, amplitude 0, stands still. The ring from frame f to frames;
// with run_on, the oscillator goes on turning once the ring has fallen silent,
// as it does while a strike waits.
template <typename Sum>
void addRing(Channel& ch, Mix<Sum>& mix, int f, int frames, bool run_on) {
  std::uint32_t phase = static_cast<std::uint32_t>(ch.phase_a), step = static_cast<std::uint32_t>(ch.step_a);
  while (f < frames && ch.phase_b != 0) {
    int run = bellHold(ch, frames - f);
    Sum amp = ch.phase_b;
    for (int end = f + run; f < end; ++f) {
      phase += step;
      Sum v = amp * sineAt(phase);
      mix.sum[2 * f] += v;
      mix.sum[2 * f + 1] += v;
    }
    bellCountdown(ch, run);
  }
  if (run_on) phase += step * static_cast<std::uint32_t>(frames - f);
  ch.phase_a = maskedPhase(phase);
}

template <typename Sum>
void addBell(Channel& ch, Mix<Sum>& mix, int frames) {
  int f = 0;
  if (ch.strike_due) {
    f = framesBeforeStrike(ch, frames);
    addRing(ch, mix, 0, f, true);
    if (f == frames) return;  // still waiting: the block's next run, or its end
    takeStrike(ch);
  }
  addRing(ch, mix, f, frames, false);
}

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// A bed's frames of the run, each side as recorded, at the channel's
// amplitude. A bed whose level moves in the block takes at block frame f the
// amp + floor((amp_end - amp) f / block), so that it arrives at amp_end with
// the next block; the run, from frame first of the block, steps through it
// in integers.
template <typename Sum>
void addBed(const Channel& ch, const std::int16_t* frames, Mix<Sum>& mix, int first, int count, int block) {
  if (!frames) return;
  if (ch.amp_end == ch.amp) {
    Sum gain = ch.amp;
    for (int i = 0; i < 2 * count; ++i) mix.sum[i] += gain * frames[i];
    return;
  }
  std::int64_t change = std::int64_t{ch.amp_end} - ch.amp;
  std::int64_t step = floorDiv(change, block), spare = change - step * block;
  std::int64_t reached = floorDiv(change * first, block);
  std::int64_t owed = change * first - reached * block;  // 0 to block - 1
  std::int64_t gain = ch.amp + reached;
  for (int f = 0; f < count; ++f) {
    mix.sum[2 * f] += static_cast<Sum>(gain) * frames[2 * f];
    mix.sum[2 * f + 1] += static_cast<Sum>(gain) * frames[2 * f + 1];
    gain += step;
    owed += spare;
    if (owed >= block) {
      owed -= block;
      ++gain;
    }
  }
}

// A sum beyond these sizes saturates at any gain of its range: the smallest
// gain, at -60 dB, is above 2^-10 of unity, and a gain of unity or more
// saturates anything beyond 2^31. Clamped so, a sum times its gain (below
// 10 times unity, 2^24) stays within 2^63.
constexpr std::int64_t SCALED_SUM_MAX = std::int64_t{1} << 42;
constexpr std::int64_t LOUD_SUM_MAX = std::int64_t{1} << 32;

inline bool saturates(std::int64_t sum) { return sum > SUM_MAX || sum < SUM_MIN; }

// A sum at a gain. An output sample, the sum's top bits, stands for the sum
// less half a step on average; the product keeps that so, which puts every
// sample within about half a step of the unscaled one times the gain, and
// leaves every sum as it is at unity.
constexpr std::int64_t HALF_STEP = 1 << 15;

inline std::int64_t scaledSum(std::int64_t sum, int gain) {
  std::int64_t bound = gain < UNITY_GAIN ? SCALED_SUM_MAX : LOUD_SUM_MAX;
  sum = std::clamp(sum, -bound, bound);
  return (((sum - HALF_STEP) * gain) >> GAIN_BITS) + HALF_STEP;
}

// The gains of a run's frames: one for every frame unless per_frame holds
// one for each (while a glide or the fade moves them).
struct RunGains {
  int steady;
  const int* per_frame;
};

// The sums from..to scaled at the gains, saturated into out; returns how
// many saturated.
template <typename Sum>
std::uint64_t scaleSums(const Mix<Sum>& mix, RunGains gains, std::int16_t* out, int from, int to) {
  std::uint64_t count = 0;
  if (gains.per_frame) {
    for (int i = from; i < to; ++i) {
      std::int64_t scaled = scaledSum(mix.sum[i], gains.per_frame[i >> 1]);
      count += saturates(scaled);
      out[i] = topBits(scaled);
    }
  } else {
    for (int i = from; i < to; ++i) {
      std::int64_t scaled = scaledSum(mix.sum[i], gains.steady);
      count += saturates(scaled);
      out[i] = topBits(scaled);
    }
  }
  return count;
}

// The run's sums as output samples, at the run's gains; the saturated samples
// among the first clip_frames frames are counted into clipped. At unity the
// sums are taken as they are, and one within 32 bits never saturates.
template <typename Sum>
void finishRun(const Mix<Sum>& mix, RunGains gains, std::int16_t* out, int frames, int clip_frames,
               std::uint64_t& clipped) {
  if (!gains.per_frame && gains.steady == UNITY_GAIN) {
    if constexpr (sizeof(Sum) == 8) {
      std::uint64_t count = 0;
      for (int i = 0; i < 2 * clip_frames; ++i) count += saturates(mix.sum[i]);
      clipped += count;
    }
    for (int i = 0; i < 2 * frames; ++i) out[i] = topBits(mix.sum[i]);
    return;
  }
  clipped += scaleSums(mix, gains, out, 0, 2 * clip_frames);
  scaleSums(mix, gains, out, 2 * clip_frames, 2 * frames);
}

// Whether a channel of this kind adds to the sums itself; the noises are
// there from the start.
inline bool addsToMix(VoiceKind kind) {
  switch (kind) {
    case VOICE_BINAURAL:
    case VOICE_BELL:
    case VOICE_ISO:
    case VOICE_MONO:
    case VOICE_FILE:
      return true;
    case VOICE_OFF:
    case VOICE_PINK:
    case VOICE_WHITE:
    case VOICE_BROWN:
      break;
  }
  return false;
}

template <typename Sum, bool PINK>
void mixRun(Channel* channels, const BedFrames& beds, int offset, int block, const NoiseRun& noise,
            const NoiseAmps& amps, RunGains gains, std::int16_t* out, int frames, int clip_frames,
            std::uint64_t& clipped) {
  Mix<Sum> mix;
  bool set = startMix<Sum, PINK>(mix, noise, amps, frames);
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    Channel& ch = channels[i];
    if (!set && ch.kind != VOICE_BINAURAL && addsToMix(ch.kind)) {
      clearMix(mix, frames);
      set = true;
    }
    switch (ch.kind) {
      case VOICE_BINAURAL:
        addBinaural(ch, mix, frames, !set);
        set = true;
        break;
      case VOICE_BELL:
        addBell(ch, mix, frames);
        break;
      case VOICE_ISO:
        addIsochronic(ch, mix, frames);
        break;
      case VOICE_MONO:
        addMonaural(ch, mix, frames);
        break;
      case VOICE_FILE:
        addBed(ch, beds.slot[i] ? beds.slot[i] + 2 * offset : nullptr, mix, offset, frames, block);
        break;
      case VOICE_OFF:
      case VOICE_PINK:
      case VOICE_WHITE:
      case VOICE_BROWN:
        break;  // the noises are in the mix from its start
    }
  }
  if (!set) clearMix(mix, frames);
  finishRun(mix, gains, out, frames, clip_frames, clipped);
}

// The frames of the next that lie within the length, of which the saturated
// samples count: those past its end are never written.
int framesWithin(const Level& level, int frames) {
  if (level.frames_left < 0) return frames;
  return static_cast<int>(std::min<long long>(level.frames_left, frames));
}

inline void stepGlide(Level& level) {
  if (level.glide_left == 0) return;
  level.gain += (level.target - level.gain) / level.glide_left;
  --level.glide_left;
}

inline void passFrames(Level& level, int frames) {
  if (level.frames_left >= 0) level.frames_left = std::max<long long>(0, level.frames_left - frames);
}

// Whether any of the next frames is within the fade-out.
bool fadesWithin(const Level& level, int frames) {
  return level.fade_frames > 0 && level.frames_left >= 0 && level.frames_left - frames < level.fade_frames;
}

// The gains of the next frames, and the level moved on past them: the
// volume's own while it holds and no frame is within the fade, else one for
// each frame, in gains. The fade falls in a straight line to 0 at the
// length's last frame: each frame's gain in proportion to the frames after it.
RunGains levelGains(Level& level, int* gains, int frames) {
  bool fading = fadesWithin(level, frames);
  if (level.glide_left == 0 && !fading) {
    passFrames(level, frames);
    return {level.gain, nullptr};
  }
  for (int f = 0; f < frames; ++f) {
    long long gain = level.gain;
    long long after = level.frames_left - f - 1;
    if (fading && after < level.fade_frames) gain = after <= 0 ? 0 : gain * after / level.fade_frames;
    gains[f] = static_cast<int>(gain);
    stepGlide(level);
  }
  passFrames(level, frames);
  return {0, gains};
}

// The run of frames that starts offset frames into the block of block frames.
template <bool PINK>
void generateRun(SynthState& state, const BedFrames& beds, int offset, int block, std::int16_t* out, int frames) {
  NoiseRun noise;
  if constexpr (PINK) fillNoise(state.noise, noise.pink, frames);
  NoiseAmps amps = noiseAmplitudes(state.chan);
  if (amps.white != 0) fillWhite(state.frame, noise.white, frames);
  if (amps.brown != 0) fillBrown(state.brown, state.frame, out_rate, noise.brown, frames);
  state.frame += static_cast<std::uint64_t>(frames);
  int clip_frames = framesWithin(state.level, frames);
  int gain_values[RUN_FRAMES];
  RunGains gains = levelGains(state.level, gain_values, frames);
  if (sumBound(state.chan, amps) <= SUM_MAX)
    mixRun<std::int32_t, PINK>(state.chan, beds, offset, block, noise, amps, gains, out, frames, clip_frames,
                               state.clipped);
  else
    mixRun<std::int64_t, PINK>(state.chan, beds, offset, block, noise, amps, gains, out, frames, clip_frames,
                               state.clipped);
}

// The 8-bit bytes are packed in place at the start of the block. Each group of
// values is copied out before its bytes are written back, so a write never
// lands on a value not yet read, and the fixed-size group vectorises.
constexpr int PACK_GROUP = 32;

inline unsigned char eightBit(std::int16_t value) {
  return static_cast<unsigned char>((static_cast<std::uint16_t>(value) >> 8) + 128);
}

void packEightBit(std::int16_t* out, int values) {
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  int i = 0;
  for (; values - i >= PACK_GROUP; i += PACK_GROUP) {
    std::int16_t group[PACK_GROUP];
    unsigned char packed[PACK_GROUP];
    std::memcpy(group, out + i, sizeof group);
    for (int j = 0; j < PACK_GROUP; ++j) packed[j] = eightBit(group[j]);
    std::memcpy(bytes + i, packed, sizeof packed);
  }
  for (; i < values; ++i) bytes[i] = eightBit(out[i]);
}

template <bool PINK>
inline void generateRuns(SynthState& state, const BedFrames& beds, std::int16_t* out, int frames) {
  for (int done = 0; done < frames; done += RUN_FRAMES)
    generateRun<PINK>(state, beds, done, frames, out + 2 * done, std::min(RUN_FRAMES, frames - done));
}

// The runs built twice, for the baseline instruction set and for AVX2, each
// with and without the pink generator (chosen once a block, outside them);
// flatten pulls every helper into each copy, so all of a run's loops are
// compiled for the copy's target. The loops are integer only: both copies
// give the same samples.
template <bool PINK>
[[gnu::flatten]] void generateRunsBaseline(SynthState& state, const BedFrames& beds, std::int16_t* out, int frames) {
  generateRuns<PINK>(state, beds, out, frames);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool PINK>
[[gnu::target("avx2"), gnu::flatten]] void generateRunsAvx2(SynthState& state, const BedFrames& beds, std::int16_t* out,
                                                            int frames) {
  generateRuns<PINK>(state, beds, out, frames);
}
#else
template <bool PINK>
void generateRunsAvx2(SynthState& state, const BedFrames& beds, std::int16_t* out, int frames) {
  generateRunsBaseline<PINK>(state, beds, out, frames);
}
#endif

// The pink generator runs only while a pink voice sounds (the sum of the pink
// amplitudes, fixed for a block, is not 0; a sum of 0 adds nothing). A block
// without one leaves it where it stood; the first block with one again seeks
// it to the block's first frame, exactly where running on would have
// brought it.
bool resumePink(SynthState& state) {
  bool sounds = noiseAmplitudes(state.chan).pink != 0;
  if (sounds && state.pink_behind) state.noise = noiseAt(state.frame);
  state.pink_behind = !sounds;
  return sounds;
}

}  // namespace

void generateBlock(SynthState& state, const BedFrames& beds, std::int16_t* out, int frames) {
  bool pink = resumePink(state);
  bool avx2 = vectorPath() == VECTORS_AVX2;
  if (pink)
    avx2 ? generateRunsAvx2<true>(state, beds, out, frames) : generateRunsBaseline<true>(state, beds, out, frames);
  else
    avx2 ? generateRunsAvx2<false>(state, beds, out, frames) : generateRunsBaseline<false>(state, beds, out, frames);
  endBlockStrikes(state.chan);
}

void generateBlock(SynthState& state, std::int16_t* out, int frames) { generateBlock(state, BedFrames{}, out, frames); }

void advanceLevel(Level& level, int frames) {
  for (int f = 0; f < frames && level.glide_left > 0; ++f) stepGlide(level);
  passFrames(level, frames);
}

void generateBlock(std::int16_t* out, int frames) { generateBlock(synth_state, out, frames); }

void convertBlock(std::int16_t* out, int values, int mode) {
  if (mode == 0) {
    packEightBit(out, values);
  } else if (mode == 2) {
    for (int i = 0; i < values; ++i) {
      auto v = static_cast<std::uint16_t>(out[i]);
      out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((v << 8) | (v >> 8)));
    }
  }
}

}  // namespace pelorin
