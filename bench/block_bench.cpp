// Frames per second of the block generator for typical tone-sets: one
// binaural voice; one binaural voice with pink noise; eight voices mixing
// binaural tones, pink noise and a ringing bell. Each iteration is one
// outChunk, a whole block generated, converted and written to /dev/null.
#include <benchmark/benchmark.h>

#include "core/settings.h"
#include "output/sink.h"
#include "synth/block.h"
#include "synth/channels.h"
#include "synth/sine_table.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

void binaural(Channel& ch, double carrier, double beat, double percent) {
  ch.kind = ch.voice.kind = VOICE_BINAURAL;
  ch.amp = toInt(percent * 40.96);
  ch.step_a = phaseStep(carrier + beat / 2);
  ch.step_b = phaseStep(carrier - beat / 2);
}

void pink(Channel& ch, double percent) {
  ch.kind = ch.voice.kind = VOICE_PINK;
  ch.amp = toInt(percent * 40.96);
}

void bell(Channel& ch, double carrier, double percent) {
  ch.kind = ch.voice.kind = VOICE_BELL;
  ch.amp = toInt(percent * 40.96);
  ch.step_a = phaseStep(carrier);
}

// A bell rings for about 3.65 s after a strike; it is struck again every 40
// blocks (3.7 s), so it sounds almost all the time.
void strike(Channel& ch) {
  ch.phase_b = ch.amp;
  ch.step_b = out_rate / 20;
}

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
    if (ringing_bell >= 0 && blocks % 40 == 0) strike(chan[ringing_bell]);
    outChunk();
    ++blocks;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(blocks) * (out_blen / 2), benchmark::Counter::kIsRate);
  resetState();
}

void OneBinaural(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  binaural(chan[0], 205, 10, 20);
  runBlocks(state, -1);
}

void BinauralWithPink(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  binaural(chan[0], 205, 10, 20);
  pink(chan[1], 30);
  runBlocks(state, -1);
}

void EightVoices(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  binaural(chan[0], 205, 10, 12);
  pink(chan[1], 10);
  bell(chan[2], 440, 20);
  binaural(chan[3], 100, 4, 10);
  binaural(chan[4], 300, 7.83, 8);
  pink(chan[5], 5);
  binaural(chan[6], 150, 3, 8);
  binaural(chan[7], 55, 2.5, 8);
  runBlocks(state, 2);
}

// Amplitudes adding up to 160 %: the sums leave the 32-bit range and the mix
// saturates, which takes the 64-bit path.
void EightVoicesOverloaded(benchmark::State& state) {
  startOutput(static_cast<int>(state.range(0)));
  binaural(chan[0], 205, 10, 30);
  pink(chan[1], 20);
  bell(chan[2], 440, 30);
  binaural(chan[3], 100, 4, 20);
  binaural(chan[4], 300, 7.83, 20);
  pink(chan[5], 10);
  binaural(chan[6], 150, 3, 15);
  binaural(chan[7], 55, 2.5, 15);
  runBlocks(state, 2);
}

BENCHMARK(OneBinaural)->ArgName("bits")->Arg(16)->Arg(8);
BENCHMARK(BinauralWithPink)->ArgName("bits")->Arg(16)->Arg(8);
BENCHMARK(EightVoices)->ArgName("bits")->Arg(16)->Arg(8);
BENCHMARK(EightVoicesOverloaded)->ArgName("bits")->Arg(16);

}  // namespace
}  // namespace pelorin

BENCHMARK_MAIN();
