// The block generator against a plain frame-by-frame reference written out in
// this file, its pink noise in tests/support/reference_noise. The library's generator is free to be as clever as it
// likes about speed, but every sample it produces must match the reference, and the reference's own output is pinned by
// a checksum so that a change to both at once is caught too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/records.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/brown_noise.h"
#include "synth/channels.h"
#include "synth/noise.h"
#include "synth/sine_table.h"
#include "synth/white_noise.h"
#include "tests/support/channel_setup.h"
#include "tests/support/noise_steps.h"
#include "tests/support/reference_noise.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// ---- The reference generator --------------------------------------------

struct Reference {
  int rate = 0;
  std::vector<int> sine;
  ReferenceNoise noise;
  std::uint64_t frame = 0;  // frames generated: the white and brown noises are functions of it
  Channel ch[VOICE_SLOTS] = {};
};

// White noise: a frame's half of the word of frame / 2 (the top half for an
// even frame), made odd, scaled so that its RMS is pink's.
std::int64_t refWhite(std::uint64_t frame) {
  std::uint64_t word = frameWord(frame / 2, WHITE_STREAM);
  std::int64_t odd = 2 * static_cast<std::int64_t>(static_cast<std::int32_t>(frame % 2 ? word : word >> 32)) + 1;
  return (odd * 35920683 + (std::int64_t{1} << 39)) >> 40;
}

// Brown noise, summed out in full at every frame: the inputs of the last
// rate / 16 frames (a frame's quarter of the word of frame / 4, the top
// quarter first, made odd), each weighted by the square of the frames it has
// left, scaled to pink's RMS from the inputs' mean square and clamped at 8 RMS.
std::int64_t refBrown(std::uint64_t frame, int rate) {
  std::int64_t length = std::max(1, rate / 16);
  std::int64_t level = 0;
  for (std::int64_t j = 0; j < length; ++j) {
    std::uint64_t m = frame - static_cast<std::uint64_t>(j);
    std::uint64_t word = frameWord(m / 4, BROWN_STREAM);
    std::int64_t input = 2 * static_cast<std::int64_t>(static_cast<std::int16_t>(word >> (48 - 16 * (m % 4)))) + 1;
    level += (length - j) * (length - j) * input;
  }
  double n = static_cast<double>(length);
  double rms = std::sqrt((4294967296.0 - 1) / 3 * (n * (n + 1) * (2 * n + 1) * (3 * n * n + 3 * n - 1) / 30));
  int shift = std::max(0, std::ilogb(rms) - 20);
  std::int64_t scale = std::llround(81011 * 1048576.0 / std::ldexp(rms, -shift));
  std::int64_t v = ((level >> shift) * scale + (std::int64_t{1} << 19)) >> 20;
  return std::clamp<std::int64_t>(v, -648088, 648088);
}

void initReference(Reference& ref, int rate) {
  ref.rate = rate;
  ref.sine.resize(16384);
  for (int i = 0; i < 16384; ++i)
    ref.sine[i] = static_cast<int>(std::sin(3.141592653589793 * i * 2 / 16384) * 524287.0);
}

int refOscillator(Reference& ref, int& phase, int step) {
  phase = static_cast<int>((static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(step)) & 0x3FFFFFFFu);
  return ref.sine[phase >> 16];
}

// A phase read, then advanced: the isochronic and monaural voices start from
// the phase itself.
int refReadThenAdvance(Reference& ref, int& phase, int step) {
  int value = ref.sine[phase >> 16];
  phase = static_cast<int>((static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(step)) & 0x3FFFFFFFu);
  return value;
}

// An isochronic tone: the carrier's entry cut to 16 bits, times the pulse's
// sin^2 as a factor of 2^15 (its entry cut to 15 bits, squared) over the first
// half of the pulse's cycle and 0 over the second, divided by 2^11.
std::int64_t refIsochronic(Reference& ref, Channel& c) {
  bool second_half = (c.phase_b & (1 << 29)) != 0;
  int carrier = refReadThenAdvance(ref, c.phase_a, c.step_a);
  int pulse = refReadThenAdvance(ref, c.phase_b, c.step_b);
  int envelope = second_half ? 0 : (pulse / 16) * (pulse / 16) / 32768;
  return static_cast<std::int64_t>(c.amp) * (((carrier >> 4) * envelope) >> 11);
}

// A monaural beat: the mean of its two tones' entries, rounded down.
std::int64_t refMonaural(Reference& ref, Channel& c) {
  int a = refReadThenAdvance(ref, c.phase_a, c.step_a);
  int b = refReadThenAdvance(ref, c.phase_b, c.step_b);
  return static_cast<std::int64_t>(c.amp) * ((a + b) >> 1);
}

std::int16_t refTop(std::int64_t sum) {
  if (sum > 2147483647) sum = 2147483647;
  if (sum < -2147483648LL) sum = -2147483648LL;
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(sum) >> 16);
}

void refBlock(Reference& ref, std::int16_t* out, int frames) {
  for (int f = 0; f < frames; ++f) {
    std::int64_t noise = nextReferenceNoise(ref.noise);
    std::uint64_t frame = ref.frame++;
    std::int64_t left = 0, right = 0;
    for (Channel& c : ref.ch) {
      if (c.kind == VOICE_WHITE || c.kind == VOICE_BROWN) {
        std::int64_t v = c.amp * (c.kind == VOICE_WHITE ? refWhite(frame) : refBrown(frame, ref.rate));
        left += v;
        right += v;
      }
      if (c.kind == VOICE_ISO || c.kind == VOICE_MONO) {
        std::int64_t v = c.kind == VOICE_ISO ? refIsochronic(ref, c) : refMonaural(ref, c);
        left += v;
        right += v;
      }
      if (c.kind == VOICE_BINAURAL) {
        left += static_cast<std::int64_t>(c.amp) * refOscillator(ref, c.phase_a, c.step_a);
        right += static_cast<std::int64_t>(c.amp) * refOscillator(ref, c.phase_b, c.step_b);
      } else if (c.kind == VOICE_PINK) {
        left += c.amp * noise;
        right += c.amp * noise;
      } else if (c.kind == VOICE_BELL && c.phase_b != 0) {
        std::int64_t v = static_cast<std::int64_t>(c.phase_b) * refOscillator(ref, c.phase_a, c.step_a);
        left += v;
        right += v;
        if (--c.step_b < 0) {
          c.step_b = ref.rate / 20;
          c.phase_b = c.phase_b - c.phase_b / 12 - 1;
        }
      }
    }
    out[2 * f] = refTop(left);
    out[2 * f + 1] = refTop(right);
  }
}

// The bytes of a block as written: 8-bit unsigned, 16-bit as it is, or
// 16-bit with each value's bytes exchanged.
std::vector<unsigned char> refBytes(const std::int16_t* values, int count, int mode) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < count; ++i) {
    auto v = static_cast<std::uint16_t>(values[i]);
    auto lo = static_cast<unsigned char>(v & 0xFF), hi = static_cast<unsigned char>(v >> 8);
    if (mode == 0) {
      bytes.push_back(static_cast<unsigned char>(hi + 128));
    } else {
      unsigned char first = mode == 2 ? hi : lo;
      unsigned char second = mode == 2 ? lo : hi;
      unsigned char host[2];
      std::memcpy(host, &values[i], 2);
      bool little = host[0] == lo;
      bytes.push_back(little ? first : second);
      bytes.push_back(little ? second : first);
    }
  }
  return bytes;
}

// The 16-bit values as a WAV file holds them, whatever the host's byte order.
std::vector<unsigned char> littleEndian(const std::int16_t* values, int count) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < count; ++i) {
    auto v = static_cast<std::uint16_t>(values[i]);
    bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  }
  return bytes;
}

std::uint64_t fnv1a(std::uint64_t hash, const std::vector<unsigned char>& bytes) {
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}
constexpr std::uint64_t FNV_START = 14695981039346656037ull;

// ---- The renders ----------------------------------------------------------

// A value that is no voice kind sounds like off, and cuts a ringing bell.
constexpr VoiceKind NO_KIND = static_cast<VoiceKind>(99);

enum Scene {
  SCENE_BINAURAL,
  SCENE_PINK,
  SCENE_BELL,
  SCENE_EIGHT,
  SCENE_CHANGES,
  SCENE_EXTREMES,
  SCENE_BEDS,
  SCENE_PULSES,
  SCENE_PINK_PAUSES
};

// Sets the channels for block b of a render, the way the channel tracker would
// between blocks: slides, fades, strikes and kind changes.
void shape(Channel* c, Scene scene, int b, int rate) {
  double t = b / 100.0;
  switch (scene) {
    case SCENE_BINAURAL:
      setBinaural(c[0], 205 + 40 * t, 10 - 3 * t, 1200 + 8 * b, rate);
      setBinaural(c[3], 90, -250, 2000, rate);  // beat beyond twice the carrier: the right phase runs backwards
      break;
    case SCENE_PINK:
      setPink(c[0], b < 150 ? 4096 : 1228);
      setPink(c[5], b % 7 == 0 ? 0 : 700 + b);
      break;
    case SCENE_BELL:
      setBell(c[1], 440, 4096, b % 50 == 3, rate);
      setBell(c[2], 1320.5, 1638, b % 37 == 0, rate);
      setBell(c[6], 660, 0, b == 10, rate);  // struck at 0: stays silent, its oscillator stands still
      setBell(c[7], 220, 11, b % 5 == 1, rate);
      break;
    case SCENE_EIGHT:
      setBinaural(c[0], 205, 10, 1638, rate);
      setPink(c[1], 1228);
      setBell(c[2], 880, 2048, b % 40 == 1, rate);
      setBinaural(c[3], 100 + t, 4, 819, rate);
      setBinaural(c[4], 300, 7.83, 819, rate);
      setPink(c[5], 410);
      setBell(c[6], 330, 3000, b % 60 == 20, rate);
      setBinaural(c[7], 55, 2.5, b < 200 ? 409 : 3000, rate);  // from block 200 the mix overloads and saturates
      break;
    case SCENE_CHANGES: {
      // Each slot cycles through the kinds, changing every few blocks at a
      // different pace, so every pair of kinds meets mid-render.
      for (int i = 0; i < VOICE_SLOTS; ++i) {
        switch ((b / (3 + i) + i) % 5) {
          case 0:
            setBinaural(c[i], 150 + 37 * i, 1 + i, 700, rate);
            break;
          case 1:
            setPink(c[i], 500 + 40 * i);
            break;
          case 2:
            setBell(c[i], 500 + 111 * i, 900, b % (3 + i) == 0, rate);
            break;
          case 3:
            setOff(c[i]);
            break;
          default:
            setOff(c[i], NO_KIND);
            break;
        }
      }
      break;
    }
    case SCENE_BEDS:
      // White and brown beds that come and go, so that brown is set up afresh
      // mid-render, beside pink, a tone and a second bed of each colour; from
      // block 20 a loud brown bed needs the wide sums.
      setNoise(c[0], VOICE_BROWN, b % 9 < 6 ? 1228 : 0);
      setNoise(c[1], VOICE_WHITE, 819 + 3 * b);
      setPink(c[2], 410);
      setBinaural(c[3], 200, 10, 819, rate);
      if (b % 11 < 4)
        setOff(c[4]);
      else
        setNoise(c[4], VOICE_BROWN, b < 20 ? 300 : 4096);
      setNoise(c[5], b % 5 < 2 ? VOICE_WHITE : VOICE_BROWN, 200);
      break;
    case SCENE_PULSES:
      // Isochronic tones and monaural beats that slide, with a negative rate,
      // a rate of 0 that holds the pulse, and changing kind with a binaural
      // tone and a bell every few blocks; in the 32-bit sums until block 40,
      // where one of them goes to full amplitude, and at the ends of the
      // amplitude range from block 150.
      setIsochronic(c[0], 300 + t * 50, 7 - 2 * t, 600, rate);
      setIsochronic(c[1], 200, -10, 400, rate);
      setIsochronic(c[2], 150, b < 30 ? 0 : 4, 300, rate);
      setMonaural(c[3], 300 - t * 40, 7, 600, rate);
      setMonaural(c[4], 90, -250, 300, rate);  // beat beyond twice the carrier
      setIsochronic(c[5], 1000, 40, b < 40 ? 300 : 4096, rate);
      switch (b / 4 % 4) {
        case 0:
          setIsochronic(c[6], 440, 5, 500, rate);
          break;
        case 1:
          setMonaural(c[6], 440, 5, 500, rate);
          break;
        case 2:
          setBinaural(c[6], 440, 5, 500, rate);
          break;
        default:
          setBell(c[6], 440, 500, b % 4 == 0, rate);
          break;
      }
      if (b < 150)
        setMonaural(c[7], 55, 2.5, 400, rate);
      else
        setMonaural(c[7], rate * 0.999, rate * 1.998, b % 2 ? 2147483647 : -2147483647 - 1, rate);
      break;
    case SCENE_PINK_PAUSES: {
      // Pink noise that falls silent for pauses of 1, 2, 3, 5, 8 and 13
      // blocks between sounding runs as long: the generator stands still
      // through them and must come back where the reference, which runs on,
      // has got to. Through some pauses a pink voice stays at 0, or two cancel
      // out; a tone sounds throughout, and a bell rings across some returns.
      static constexpr int LENGTHS[] = {1, 2, 3, 5, 8, 13};
      int at = b % 64, run = 0, start = 0;
      while (start + 2 * LENGTHS[run % 6] <= at) start += 2 * LENGTHS[run++ % 6];
      bool sounds = at - start < LENGTHS[run % 6];
      setBinaural(c[0], 205, 10, 700, rate);
      if (sounds)
        setPink(c[1], 900 + b);
      else
        setOff(c[1]);
      setPink(c[2], sounds || run % 3 == 0 ? 300 : 0);
      if (!sounds && run % 3 == 1) {
        setPink(c[3], 500);
        setPink(c[4], -500);
      } else {
        setOff(c[3]);
        setOff(c[4]);
      }
      setBell(c[5], 660, 1500, b % 23 == 0, rate);
      break;
    }
    case SCENE_EXTREMES:
      // Amplitudes and increments at the ends of their ranges, where products
      // need 50 bits and sums saturate.
      setBinaural(c[0], 1e12, 0, 2147483647, rate);
      setBinaural(c[1], -1e12, 3, -2147483647 - 1, rate);
      setPink(c[2], b % 2 ? 2147483647 : -2147483647 - 1);
      setBell(c[3], rate / 2.0, -2147483647 - 1, b % 30 == 0, rate);
      setBell(c[4], 3, 2147483647, b % 30 == 15, rate);
      setBinaural(c[5], rate * 0.999, rate * 1.998, 4096, rate);
      break;
  }
}

struct Render {
  Scene scene;
  const char* name;
  int rate;
  int blocks;
  bool uneven;            // blocks of varying lengths, from 1 frame up
  std::uint64_t bytes16;  // FNV-1a 64 of the reference's 16-bit output, little-endian
  std::uint64_t bytes8;   // and of its 8-bit output
};

// Renders with the reference and with the library side by side, comparing
// every block and the channels after it; returns the reference's checksums.
void compareRender(const Render& r, std::uint64_t& sum16, std::uint64_t& sum8) {
  resetState();
  init_sin_table();
  out_rate = r.rate;
  Reference ref;
  initReference(ref, r.rate);
  int blen = r.rate / 5;
  while (blen & (blen - 1)) blen &= blen - 1;
  int frames = blen / 2;
  std::vector<std::int16_t> expect(blen), got(blen), work(blen);
  sum16 = sum8 = FNV_START;
  for (int b = 0; b < r.blocks; ++b) {
    shape(ref.ch, r.scene, b, r.rate);
    shape(chan, r.scene, b, r.rate);
    int n = r.uneven ? 1 + b * 797 % frames : frames;
    int values = 2 * n;
    refBlock(ref, expect.data(), n);
    generateBlock(got.data(), n);
    ASSERT_EQ(std::memcmp(expect.data(), got.data(), 2 * values), 0) << "block " << b;
    for (int i = 0; i < VOICE_SLOTS; ++i) {
      ASSERT_EQ(chan[i].phase_a, ref.ch[i].phase_a) << "block " << b << " channel " << i;
      ASSERT_EQ(chan[i].phase_b, ref.ch[i].phase_b) << "block " << b << " channel " << i;
      ASSERT_EQ(chan[i].step_b, ref.ch[i].step_b) << "block " << b << " channel " << i;
    }
    for (int mode : {0, 1, 2}) {
      std::vector<unsigned char> want = refBytes(expect.data(), values, mode);
      work = got;
      convertBlock(work.data(), values, mode);
      ASSERT_EQ(std::memcmp(want.data(), work.data(), want.size()), 0) << "block " << b << " mode " << mode;
      if (mode == 0) sum8 = fnv1a(sum8, want);
    }
    sum16 = fnv1a(sum16, littleEndian(expect.data(), values));
  }
}

// The reference itself follows the worked figures of the generator.
TEST(BitExact, ReferenceMatchesWorkedFigures) {
  Reference ref;
  initReference(ref, 44100);
  EXPECT_EQ(ref.sine[1], 201);
  EXPECT_EQ(ref.sine[4096], 524287);
  const int seeds[] = {150, 11250, 57306, 103582, 35284, 24820, 26464};
  for (int s : seeds) {
    nextReferenceLevel(ref.noise);
    EXPECT_EQ(ref.noise.seed, s);
  }
  Reference fresh;
  initReference(fresh, 44100);
  const int noise[] = {-52296, -46709, 23848, -51581};
  for (int v : noise) EXPECT_EQ(nextReferenceNoise(fresh.noise), v);

  Reference ring;
  initReference(ring, 44100);
  setBell(ring.ch[0], 440, 4096, true, 44100);
  std::vector<std::int16_t> out(2 * 2206 * 3);
  std::vector<int> amps;
  for (int i = 0; i < 3; ++i) {
    amps.push_back(ring.ch[0].phase_b);
    refBlock(ring, out.data(), 2206);
  }
  EXPECT_EQ(amps, (std::vector<int>{4096, 3754, 3441}));
  EXPECT_EQ(ring.ch[0].phase_b, 3154);
}

// Single frames and runs of frames in any mix continue one noise sequence:
// the run form keeps the stages in a shape of its own and must hand them back
// exactly, at any position in the stage pattern.
void compareNoiseRuns(const NoiseStage* start) {
  resetState();
  ReferenceNoise ref;
  for (int k = 0; k < NOISE_STAGES; ++k) synth_state.noise.stage[k] = ref.stage[k] = start[k];
  std::vector<int> run(1500);
  for (int round = 0; round < 400; ++round) {
    int single = round % 3;
    for (int i = 0; i < single; ++i) {
      int value = 0;
      fillNoise(&value, 1);
      ASSERT_EQ(value, nextReferenceNoise(ref)) << "round " << round;
    }
    int frames = 1 + round * 389 % 1499;
    fillNoise(run.data(), frames);
    for (int f = 0; f < frames; ++f) ASSERT_EQ(run[f], nextReferenceNoise(ref)) << "round " << round << " frame " << f;
  }
  EXPECT_EQ(seedAfter(synth_state.noise.draws), ref.seed);
  EXPECT_EQ(synth_state.noise.frame, ref.frame);
  for (int k = 0; k < NOISE_STAGES; ++k) {
    EXPECT_EQ(synth_state.noise.stage[k].value, ref.stage[k].value) << "stage " << k;
    EXPECT_EQ(synth_state.noise.stage[k].delta, ref.stage[k].delta) << "stage " << k;
  }
}

TEST(BitExact, NoiseRunsAndSingleFramesShareOneSequence) {
  const NoiseStage fresh[NOISE_STAGES] = {};
  compareNoiseRuns(fresh);
}

// From the initial state every stage lands on multiples of its glide length,
// which the runs use; a state set up otherwise must still come out right.
TEST(BitExact, NoiseRunsFromAnyStageState) {
  const NoiseStage odd[NOISE_STAGES] = {{1, 3}, {-7, 2},   {5, -1}, {100001, 7}, {-3, 0},
                                        {9, 9}, {-11, -2}, {13, 1}, {-17, 5}};
  compareNoiseRuns(odd);
}

// Checksums of the reference's output, taken when it was written. A change
// here means the sound of every existing sequence changes: it needs a reason
// far better than speed.
const Render RENDERS[] = {
    {SCENE_BINAURAL, "binaural", 44100, 300, false, 0x820753f2104765ffull, 0xc103727f0b401ad9ull},
    {SCENE_BINAURAL, "binaural", 8000, 600, false, 0x27d91c88ce5d80d6ull, 0xb696695e3367cc68ull},
    {SCENE_PINK, "pink", 44100, 300, false, 0xb7b0b22d7a409d29ull, 0xa574e800ff36d331ull},
    {SCENE_PINK, "pink", 8000, 600, false, 0xbb47be3c1c2c2031ull, 0xa8ea2970ae23864bull},
    {SCENE_BELL, "bell", 44100, 300, false, 0x142f31e3aab5582dull, 0x1cdd599d83d8c6dfull},
    {SCENE_BELL, "bell", 8000, 600, false, 0x06468f32bac6981dull, 0x84a87e1fcba211d1ull},
    {SCENE_EIGHT, "eight", 44100, 300, false, 0xced9b973371dcfc2ull, 0x46d5450ac3831e38ull},
    {SCENE_EIGHT, "eight", 8000, 600, false, 0x1257982a74abfe14ull, 0xe1311ca0541ac2d6ull},
    {SCENE_CHANGES, "changes", 44100, 300, false, 0x77d2c7abc0fb8c47ull, 0x4ae42ef3122030aeull},
    {SCENE_CHANGES, "changes", 8000, 600, false, 0xfa875228c41bd490ull, 0x0c7dead28f9d8782ull},
    {SCENE_EXTREMES, "extremes", 44100, 200, false, 0x201e931f8dc5a7daull, 0x42c38ebecc396fe1ull},
    {SCENE_EXTREMES, "extremes", 8000, 400, false, 0xcc9ca39ef8f8a775ull, 0x92c0c543c0db2e7dull},
    {SCENE_BEDS, "beds", 44100, 30, false, 0x25af4fe8a6eba908ull, 0xd3985839af439aceull},
    {SCENE_BEDS, "beds", 8000, 300, false, 0xc5e522ccfe204c0eull, 0x3fb0a2e6aed11562ull},
    {SCENE_BEDS, "beds, uneven blocks", 8000, 300, true, 0x9e282e1e96f16a2dull, 0x84ea569c1a3914beul},
    {SCENE_EIGHT, "eight, uneven blocks", 44100, 300, true, 0x940188ece7c8abc8ull, 0x739e8d1546f9adf2ull},
    {SCENE_CHANGES, "changes, uneven blocks", 8000, 600, true, 0x912a3449ba4b473dull, 0x8d09fad8e286b333ull},
    {SCENE_PULSES, "pulses", 44100, 300, false, 0xf8d99ab7a875d7b6ull, 0x9b053e30bf427098ull},
    {SCENE_PULSES, "pulses", 8000, 600, false, 0x43ac65657b162fe1ull, 0x859fb36b05912797ull},
    {SCENE_PULSES, "pulses, uneven blocks", 8000, 600, true, 0x3a8d0dea18bdff98ull, 0x26641e1d35e79ef6ull},
    {SCENE_PINK_PAUSES, "pink pauses", 44100, 200, false, 0x028562c2a8611e6aull, 0x1e0a50e2acffee4eull},
    {SCENE_PINK_PAUSES, "pink pauses", 8000, 400, false, 0x7bbef472472de215ull, 0xf1c8bc802b6e99adull},
    {SCENE_PINK_PAUSES, "pink pauses, uneven blocks", 8000, 400, true, 0xb110d4df9e7b54d6ull, 0x5c75ee011d3c39b5ull},
};

TEST(BitExact, LongRendersMatchReference) {
  for (const Render& r : RENDERS) {
    SCOPED_TRACE(testing::Message() << r.name << " at " << r.rate << " Hz");
    std::uint64_t sum16 = 0, sum8 = 0;
    compareRender(r, sum16, sum8);
    if (HasFatalFailure()) return;
    EXPECT_EQ(sum16, r.bytes16);
    EXPECT_EQ(sum8, r.bytes8);
  }
}

}  // namespace
}  // namespace pelorin
