// SpectralFrame costs: an untouched pass over a long mono file, reported as
// seconds of audio per second of processing ("x_realtime"), and the polar
// conversions per frame, which dominate the vocoder.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"

namespace {

constexpr int kRate = 44100;

// One second of noise, cycled: the frame sees new data on every hop while the
// source stays in cache, as a stream's block buffer does.
const std::vector<float>& oneSecondOfNoise() {
  static const std::vector<float> samples = [] {
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(kRate);
    for (float& v : values) v = uniform(generator);
    return values;
  }();
  return samples;
}

float runSeconds(SpectralFrame& sf, int seconds) {
  const std::vector<float>& input = oneSecondOfNoise();
  float sink = 0.0f;
  for (int s = 0; s < seconds; ++s) {
    for (const float& x : input) {
      sf.pushSample(&x);
      sf.popSample();
      sink += sf.samples[0];
    }
  }
  return sink;
}

// The acceptance figure: N = 512, overlap 4 (hop 102), HAMMING, 10 minutes.
void BM_SpectralFrameTenMinutes(benchmark::State& state) {
  const int seconds = 600;
  for (auto _ : state) {
    SpectralFrame sf(512, FunctionTable::kHamming, 4, 100, kRate);
    benchmark::DoNotOptimize(runSeconds(sf, seconds));
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectralFrameTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Untouched pass at every frame size the dialogs offer, overlap 4, ten seconds.
void BM_SpectralFramePass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int seconds = 10;
  for (auto _ : state) {
    SpectralFrame sf(n, FunctionTable::kHamming, 4, 100, kRate);
    benchmark::DoNotOptimize(runSeconds(sf, seconds));
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectralFramePass)
    ->RangeMultiplier(4)
    ->Range(8, 16384)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// toPolar followed by fromPolar on one frame: args are N and the mode
// (1 phase differences, 2 frequencies).
void BM_PolarRoundTrip(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  SpectralFrame sf(n, FunctionTable::kHamming, 4, 100, kRate);
  const std::vector<float>& input = oneSecondOfNoise();
  for (int i = 0; i < n; ++i) sf.pushSample(&input[i]);  // a full ring, then a spectrum
  while (!sf.pushSample(&input[0])) {
  }
  for (auto _ : state) {
    sf.toPolar(mode);
    sf.fromPolar(mode);
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PolarRoundTrip)
    ->ArgsProduct({{128, 512, 2048, 16384},
                   {SpectralFrame::kPhaseDifferences, SpectralFrame::kFrequencies}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
