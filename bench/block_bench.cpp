// Frames per second of the block generator for typical tone-sets: one
// binaural voice; one tone of each kind (binaural, isochronic, monaural);
// one binaural voice with pink, white or brown noise; eight
// voices mixing binaural tones, pink noise and a ringing bell. Each iteration is one
// outChunk, a whole block generated, converted and written to /dev/null.
#include <benchmark/benchmark.h>

#include "core/settings.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/block_write.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "tests/support/channel_setup.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// A bell rings for about 3.65 s after a strike; it is struck again every 40
// blocks (3.7 s), so it sounds almost all the time.
constexpr int RESTRIKE_BLOCKS = 40;

void startOutput(int bits) {
  resetState();
  init_sin_table();
  out_rate = 44100;
  out_mode = bits == 8 ? 0 : 1;
  opt_o = "/dev/null";
  opt_Q = 1;
  setup_device();
}

void runBlocks(benchmark::State& state, int ringing_bell) {
  long long blocks = 0;
  for (auto _ : state) {
    if (ringing_bell >= 0 && blocks % RESTRIKE_BLOCKS == 0) setStrike(chan[ringing_bell], out_rate);
    outChunk();
    ++blocks;
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(blocks) * (out_blen / 2), benchmark::Counter::kIsRate);
  resetState();
}

void OneBinaural(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  setBinaural(chan[0], 205, 10, ampOf(20), out_rate);
  runBlocks(state, -1);
}

// One tone of the given kind, so that each kind's cost per hour of audio can
// be set beside the binaural voice's.
void OneTone(benchmark::State& state) {
  startOutput(16);
  auto kind = static_cast<VoiceKind>(state.range(0));
  if (kind == VOICE_ISO)
    setIsochronic(chan[0], 205, 10, ampOf(20), out_rate);
  else if (kind == VOICE_MONO)
    setMonaural(chan[0], 205, 10, ampOf(20), out_rate);
  else
    setBinaural(chan[0], 205, 10, ampOf(20), out_rate);
  runBlocks(state, -1);
}

void BinauralWithPink(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  setBinaural(chan[0], 205, 10, ampOf(20), out_rate);
  setPink(chan[1], ampOf(30));
  runBlocks(state, -1);
}

// White and brown noise run beside pink, whose generator never stops.
void BinauralWithNoise(benchmark::State& state) {
  startOutput(16);
  setBinaural(chan[0], 205, 10, ampOf(20), out_rate);
  setNoise(chan[1], static_cast<VoiceKind>(state.range(0)), ampOf(30));
  runBlocks(state, -1);
}

// Eight voices: binaural tones, pink noise and a bell, at the given
// percentages in slot order.
void setEightVoices(const double (&percent)[VOICE_SLOTS]) {
  setBinaural(chan[0], 205, 10, ampOf(percent[0]), out_rate);
  setPink(chan[1], ampOf(percent[1]));
  setBell(chan[2], 440, ampOf(percent[2]), false, out_rate);
  setBinaural(chan[3], 100, 4, ampOf(percent[3]), out_rate);
  setBinaural(chan[4], 300, 7.83, ampOf(percent[4]), out_rate);
  setPink(chan[5], ampOf(percent[5]));
  setBinaural(chan[6], 150, 3, ampOf(percent[6]), out_rate);
  setBinaural(chan[7], 55, 2.5, ampOf(percent[7]), out_rate);
}

void EightVoices(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  setEightVoices({12, 10, 20, 10, 8, 5, 8, 8});
  runBlocks(state, 2);
}

// Amplitudes adding up to 160 %: the sums leave the 32-bit range and the mix
// saturates, which takes the 64-bit path.
void EightVoicesOverloaded(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  setEightVoices({30, 20, 30, 20, 20, 10, 15, 15});
  runBlocks(state, 2);
}

BENCHMARK(OneBinaural)->ArgName("bits")->Arg(16)->Arg(8);
BENCHMARK(OneTone)->ArgName("kind")->Arg(VOICE_BINAURAL)->Arg(VOICE_ISO)->Arg(VOICE_MONO);
BENCHMARK(BinauralWithPink)->ArgName("bits")->Arg(16)->Arg(8);
BENCHMARK(BinauralWithNoise)->ArgName("kind")->Arg(VOICE_PINK)->Arg(VOICE_WHITE)->Arg(VOICE_BROWN);
BENCHMARK(EightVoices)->ArgName("bits")->Arg(16)->Arg(8);
BENCHMARK(EightVoicesOverloaded)->ArgName("bits")->Arg(16);

}  // namespace
}  // namespace pelorin

BENCHMARK_MAIN();
