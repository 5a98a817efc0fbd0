#include "synth/noise.h"

#include <bit>
#include <cstring>

namespace pelorin {

namespace {

// The random sequence is seed <- seed * 75 mod 131074 from seed 2. Every seed
// is even and seed / 2 runs through the powers of 75 modulo the prime 65537,
// where 75 has order 65536: the sequence repeats after 65536 draws. Its levels
// are tabulated once, at compile time, so a draw is a load instead of a chain
// of dependent multiply-and-remainder steps. A tail repeats the start, so a
// run of draws for one frame, or for eight, never wraps in the middle.
constexpr int CYCLE = 65536;
constexpr int TAIL = 32;  // at least the 21 draws of eight frames

struct LevelTable {
  int level[CYCLE + TAIL];
};

constexpr LevelTable makeLevels() {
  LevelTable t{};
  int seed = 2;
  for (int i = 0; i < CYCLE; ++i) {
    seed = seed * 75 % 131074;
    t.level[i] = (seed - 65535) * 3276;
  }
  for (int i = 0; i < TAIL; ++i) t.level[CYCLE + i] = t.level[i];
  return t;
}

constexpr LevelTable LEVELS = makeLevels();
constexpr const int* CYCLE_END = LEVELS.level + CYCLE;

// Quotient of value by 2^shift, truncated toward zero like integer division.
inline int divTrunc(int value, int shift) {
  int bias = (value >> 31) & ((1 << shift) - 1);
  return (value + bias) >> shift;
}

inline int wrapAdd(int a, std::uint32_t b) { return static_cast<int>(static_cast<std::uint32_t>(a) + b); }

// The stages in a form that costs one addition per frame: a stage's value only
// matters when it is refreshed, so each stage keeps the value it will have
// reached by then ("landing"), and the frame sums follow from the sum of the
// deltas. Everything wraps modulo 2^32; the true sums fit in 32 bits, so the
// wrapped ones equal them.
struct Glide {
  std::uint32_t sum;    // the stage values after the last frame generated
  std::uint32_t slope;  // the stage deltas, added to sum every frame
  int delta[NOISE_STAGES];
  int landing[NOISE_STAGES];  // the value just before the stage's next refresh
};

// Frames from next_frame up to stage k's next refresh, which comes on a frame
// whose low k + 1 bits are all set.
inline std::uint32_t framesToRefresh(std::uint32_t next_frame, int k) {
  std::uint32_t low = (2u << k) - 1;
  return low - (next_frame & low);
}

Glide loadGlide(const NoiseState& state) {
  Glide g{};
  for (int k = 0; k < NOISE_STAGES; ++k) {
    const NoiseStage& s = state.stage[k];
    g.sum += static_cast<std::uint32_t>(s.value);
    g.slope += static_cast<std::uint32_t>(s.delta);
    g.delta[k] = s.delta;
    g.landing[k] = wrapAdd(s.value, framesToRefresh(state.frame, k) * static_cast<std::uint32_t>(s.delta));
  }
  return g;
}

void storeGlide(const Glide& g, NoiseState& state) {
  for (int k = 0; k < NOISE_STAGES; ++k) {
    state.stage[k].delta = g.delta[k];
    state.stage[k].value =
        wrapAdd(g.landing[k], 0u - framesToRefresh(state.frame, k) * static_cast<std::uint32_t>(g.delta[k]));
  }
}

// Stage k takes a new target: it glides there in 2^(k+1) equal steps.
inline void refresh(Glide& g, int k, int target) {
  int before = g.landing[k];
  int delta = divTrunc(wrapAdd(target, 0u - static_cast<std::uint32_t>(before)), k + 1);
  g.slope += static_cast<std::uint32_t>(delta) - static_cast<std::uint32_t>(g.delta[k]);
  g.delta[k] = delta;
  g.landing[k] = wrapAdd(before, static_cast<std::uint32_t>(delta) << (k + 1));
}

// Every level is a multiple of 4, and each refresh moves a stage's landing
// value by a multiple of 2^(k+1). So from the initial state (all zero), stages
// 0 and 1 always divide exactly and land right on their targets; only a state
// set up otherwise needs the general step.
template <int K, bool EXACT>
inline void refreshLow(Glide& g, int target) {
  if constexpr (!EXACT) {
    refresh(g, K, target);
  } else {
    int delta = wrapAdd(target, 0u - static_cast<std::uint32_t>(g.landing[K])) >> (K + 1);
    g.slope += static_cast<std::uint32_t>(delta) - static_cast<std::uint32_t>(g.delta[K]);
    g.delta[K] = delta;
    g.landing[K] = target;
  }
}

inline bool lowStagesExact(const Glide& g) { return (g.landing[0] & 1) == 0 && (g.landing[1] & 3) == 0; }

inline int frameValue(Glide& g, int white) {
  g.sum += g.slope;
  return static_cast<int>(static_cast<std::uint32_t>(white) + g.sum) >> 12;
}

// One frame at any position: the stages refreshed are the run of trailing one
// bits of the frame counter.
inline int anyFrame(Glide& g, std::uint32_t n, const int*& level) {
  int white = *level++;
  int refreshed = std::countr_one(n);
  if (refreshed > NOISE_STAGES) refreshed = NOISE_STAGES;
  for (int k = 0; k < refreshed; ++k) refresh(g, k, *level++);
  return frameValue(g, white);
}

// Eight frames from a counter that is a multiple of eight. The refreshes of
// stages 0 to 2 fall on fixed frames of the eight and are written out, so the
// only loop left runs once per eight frames, for the stages above.
template <bool EXACT>
inline void eightFrames(Glide& g, std::uint32_t n, const int*& level, int* out) {
  const int* l = level;
  out[0] = frameValue(g, l[0]);
  refreshLow<0, EXACT>(g, l[2]);
  out[1] = frameValue(g, l[1]);
  out[2] = frameValue(g, l[3]);
  refreshLow<0, EXACT>(g, l[5]);
  refreshLow<1, EXACT>(g, l[6]);
  out[3] = frameValue(g, l[4]);
  out[4] = frameValue(g, l[7]);
  refreshLow<0, EXACT>(g, l[9]);
  out[5] = frameValue(g, l[8]);
  out[6] = frameValue(g, l[10]);
  int white = l[11];
  refreshLow<0, EXACT>(g, l[12]);
  refreshLow<1, EXACT>(g, l[13]);
  refresh(g, 2, l[14]);
  l += 15;
  for (int k = 3; k < NOISE_STAGES && ((n >> k) & 1u); ++k) refresh(g, k, *l++);
  out[7] = frameValue(g, white);
  level = l;
}

inline void wrapCycle(const int*& level) {
  if (level >= CYCLE_END) level -= CYCLE;
}

template <bool EXACT>
void eightFrameGroups(Glide& g, std::uint32_t n, const int*& level, int* out, int groups) {
  for (int i = 0; i < groups; ++i, n += 8) {
    eightFrames<EXACT>(g, n, level, out + 8 * i);
    wrapCycle(level);
  }
}

// ---- Seeking: the state at any frame, without the frames before it ----

// Levels drawn before frame f: the white level of every frame, and one more for
// each refresh of each stage.
std::uint64_t drawsBefore(std::uint64_t f) {
  std::uint64_t d = f;
  for (int k = 0; k < NOISE_STAGES; ++k) d += f >> (k + 1);
  return d;
}

// Stage k's target at its j-th refresh (j from 1), on frame j x 2^(k+1) - 1,
// where the white level and stages 0 to k - 1 draw first.
int stageTarget(int k, std::uint64_t j) {
  std::uint64_t frame = (j << (k + 1)) - 1;
  return LEVELS.level[(drawsBefore(frame) + 1 + static_cast<std::uint64_t>(k)) % CYCLE];
}

// Where stage k stands after its j-th refresh glide: its landing value. A
// landing starts at 0 and moves in whole steps of 2^(k+1) (the delta times the
// frames between refreshes), so it is the multiple of 2^(k+1) nearest the
// target on the side of the landing before, the division truncating toward
// that one. Two targets of one stage in a row are distinct levels, which lie
// at least 6552 apart, further than any landing lies from its target; so the
// side of the landing before is the side of the target before, and the target
// before that never matters.
int stageLanding(int k, std::uint64_t j) {
  if (j == 0) return 0;
  int target = stageTarget(k, j);
  int before = j == 1 ? 0 : stageTarget(k, j - 1);
  int step = 2 << k;
  return before < target ? target & -step : (target + step - 1) & -step;
}

NoiseStage stageAt(int k, std::uint64_t frames) {
  std::uint64_t refreshes = frames >> (k + 1);
  if (refreshes == 0) return NoiseStage{0, 0};
  int from = stageLanding(k, refreshes - 1);
  int delta = (stageTarget(k, refreshes) - from) / (2 << k);
  std::uint64_t since = frames - ((refreshes << (k + 1)) - 1);  // frames from the refresh on, 1 to 2^(k+1)
  return NoiseStage{from + static_cast<int>(since) * delta, delta};
}

}  // namespace

void fillNoise(NoiseState& state, int* out, int frames) {
  Glide g = loadGlide(state);
  const int* level = LEVELS.level + state.draws;
  std::uint32_t n = state.frame;
  int f = 0;
  for (; f < frames && (n & 7u) != 0; ++f, ++n) {
    out[f] = anyFrame(g, n, level);
    wrapCycle(level);
  }
  int groups = (frames - f) / 8;
  if (lowStagesExact(g))
    eightFrameGroups<true>(g, n, level, out + f, groups);
  else
    eightFrameGroups<false>(g, n, level, out + f, groups);
  f += 8 * groups;
  n += 8u * static_cast<std::uint32_t>(groups);
  for (; f < frames; ++f, ++n) {
    out[f] = anyFrame(g, n, level);
    wrapCycle(level);
  }
  state.frame = n;
  state.draws = static_cast<int>(level - LEVELS.level);
  storeGlide(g, state);
}

NoiseState noiseAt(std::uint64_t frames) {
  NoiseState state{};
  for (int k = 0; k < NOISE_STAGES; ++k) state.stage[k] = stageAt(k, frames);
  state.frame = static_cast<std::uint32_t>(frames);
  state.draws = static_cast<int>(drawsBefore(frames) % CYCLE);
  return state;
}

}  // namespace pelorin
