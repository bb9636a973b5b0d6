// What pressing Preview costs, through the core preview functions the dialogs
// call (the thread, the player and the dialog left out): 10 s of a minute-long
// stereo 16-bit 44.1 kHz file through each effect at its default settings, and
// through Convolve with a 2 s impulse. Goals: every effect under a second,
// Convolve with the 2 s impulse under half a second. Real time, in
// milliseconds; a normalizing effect is previewed with no full run's gain
// known (its stretch's own peak), the slower case.
//   build/bench/preview_bench [--benchmark_repetitions=5]

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "effects/convolve/ConvolvePreview.h"
#include "effects/decimate/DecimatePreview.h"
#include "effects/eqmatcher/EqMatcherPreview.h"
#include "effects/freqextractor/FreqExtractorPreview.h"
#include "effects/phasevocoder/PhaseVocoderPreview.h"
#include "effects/ringmod/RingModulatePreview.h"
#include "effects/spectralmicroscope/SpectralMicroscopePreview.h"
#include "effects/vocoder/VocoderPreview.h"
#include "framework/TempFile.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kRate = 44100;

// A stereo 16-bit file of `seconds` of noise under a slow tone, kept for the run.
std::string soundFile(const std::string& name, double seconds, unsigned seed) {
  static const PreviewFolder folder;
  const std::string path = folder.file(name);
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-0.2f, 0.2f);
  SoundStream writer(path, kRiffType, 2, kRate, 16, kWriterBlockLength);
  const auto frames = static_cast<int64_t>(seconds * kRate);
  for (int64_t i = 0; i < frames; ++i) {
    const float tone = 0.3f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    const float left = tone + uniform(generator);
    const float right = tone + uniform(generator);
    writer.WriteFrame(&left, &right);
  }
  writer.Close();
  return path;
}

const std::string& input() {
  static const std::string path = soundFile("input.wav", 60, 1);
  return path;
}
const std::string& second() {
  static const std::string path = soundFile("second.wav", 60, 2);
  return path;
}

void run(benchmark::State& state, const std::function<Preview(Progress&)>& preview) {
  SilentProgress progress;
  for (auto _ : state) {
    const Preview result = preview(progress);
    benchmark::DoNotOptimize(result.path);
  }
}

const PreviewRequest kRequest = {{0.0, kPreviewSeconds}, {}};

void BM_PreviewConvolveTwoSecondImpulse(benchmark::State& state) {
  ConvolveParams p;
  p.input = input();
  p.impulse = second();
  p.impulseSeconds = 2.0f;
  p.normalize = true;
  run(state, [&](Progress& g) { return previewConvolve(p, kRequest, g); });
}
BENCHMARK(BM_PreviewConvolveTwoSecondImpulse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewConvolve(benchmark::State& state) {
  ConvolveParams p;
  p.input = input();
  p.impulse = second();
  run(state, [&](Progress& g) { return previewConvolve(p, kRequest, g); });
}
BENCHMARK(BM_PreviewConvolve)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewRingModulate(benchmark::State& state) {
  RingModulateParams p;
  p.input1 = input();
  p.input2 = second();
  run(state, [&](Progress& g) { return previewRingModulate(p, kRequest, g); });
}
BENCHMARK(BM_PreviewRingModulate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewDecimate(benchmark::State& state) {
  DecimateParams p;
  p.input = input();
  run(state, [&](Progress& g) { return previewDecimate(p, kRequest, g); });
}
BENCHMARK(BM_PreviewDecimate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewEqMatcher(benchmark::State& state) {
  EqMatcherParams p;
  p.model = second();
  p.input = input();
  run(state, [&](Progress& g) { return previewEqMatcher(p, kRequest, g); });
}
BENCHMARK(BM_PreviewEqMatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewFreqExtractor(benchmark::State& state) {
  FreqExtractorParams p;
  p.inputPath = input();
  run(state, [&](Progress& g) { return previewFreqExtractor(p, kRequest, g); });
}
BENCHMARK(BM_PreviewFreqExtractor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewSpectralMicroscope(benchmark::State& state) {
  SpectralMicroscopeParams p;
  p.input = input();
  run(state, [&](Progress& g) { return previewSpectralMicroscope(p, kRequest, g); });
}
BENCHMARK(BM_PreviewSpectralMicroscope)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewPhaseVocoder(benchmark::State& state) {
  PhaseVocoderParams p;
  p.input = input();
  run(state, [&](Progress& g) { return previewPhaseVocoder(p, kRequest, g); });
}
BENCHMARK(BM_PreviewPhaseVocoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewVocoder(benchmark::State& state) {
  VocoderParams p;
  p.carrier = second();
  p.modulator = input();
  run(state, [&](Progress& g) { return previewVocoder(p, kRequest, g); });
}
BENCHMARK(BM_PreviewVocoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
