// Where the vocoder's time goes, per hop of its stereo pass at N = 512, overlap 4
// (hop 102): the six transforms (four analyses, two resyntheses), the six polar
// conversions (four toPolar, two fromPolar), and the whole engine on a minute of
// stereo files. Each reports its CPU time per hop; the engine also times real time.
// The FFT's share is BM_VocoderHopTransforms over BM_VocoderEngine.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "dsp/Fft.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"
#include "effects/vocoder/VocoderEngine.h"
#include "sound/SoundStream.h"

namespace {

// The hop is integer division: 512 / (4 + 1) = 102.4, which truncates to 102.
constexpr int kRate = 44100;
constexpr int kBands = 512;
constexpr int kOverlap = 4;
constexpr int kHop = kBands / (kOverlap + 1);

// The seed is fixed, so each call with the same seed returns the same values in [-0.5, 0.5).
std::vector<float> noise(int count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> values(static_cast<size_t>(count));
  for (float& v : values) v = uniform(generator);
  return values;
}

// With the rate and invert flags, the counter is the elapsed time divided by (iterations ×
// hopsPerIteration). It therefore reads as seconds per hop, not hops per second.
void perHop(benchmark::State& state, double hopsPerIteration) {
  state.counters["per_hop"] =
      benchmark::Counter(hopsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_VocoderHopTransforms(benchmark::State& state) {
  // All six frames start as copies of one noise vector. Frames 0 to 3 take the forward transform
  // and 4 and 5 the inverse, matching one stereo hop's four analyses and two resyntheses.
  // prepareFft runs before the loop, with the same size realFft is given, so its cost is not
  // timed.
  std::vector<std::vector<float>> frames(6, noise(kBands, 1));
  prepareFft(kBands / 2);
  for (auto _ : state) {
    for (int f = 0; f < 4; ++f) realFft(frames[f].data(), kBands / 2, 1);
    for (int f = 4; f < 6; ++f) realFft(frames[f].data(), kBands / 2, 0);
    benchmark::ClobberMemory();
  }
  perHop(state, 1);
}
BENCHMARK(BM_VocoderHopTransforms);

void BM_VocoderHopPolar(benchmark::State& state) {
  std::vector<std::unique_ptr<SpectralFrame>> frames;
  const std::vector<float> input = noise(2 * kBands, 2);
  // Each frame is fed kBands samples starting f places further into the input, so the four frames
  // hold different data. pushSample is then repeated until it returns true, so that the timed
  // polar conversions start from a computed frame.
  for (int f = 0; f < 4; ++f) {
    frames.push_back(
        std::make_unique<SpectralFrame>(kBands, FunctionTable::kHamming, kOverlap, 100, kRate));
    for (int i = 0; i < kBands; ++i) frames[f]->pushSample(&input[i + f]);
    while (!frames[f]->pushSample(&input[0])) {
    }
  }
  for (auto _ : state) {
    // One iteration is one hop's share: four toPolar calls and two fromPolar calls, all in
    // frequency mode.
    for (auto& frame : frames) frame->toPolar(SpectralFrame::kFrequencies);
    frames[0]->fromPolar(SpectralFrame::kFrequencies);
    frames[1]->fromPolar(SpectralFrame::kFrequencies);
    benchmark::ClobberMemory();
  }
  perHop(state, 1);
}
BENCHMARK(BM_VocoderHopPolar);

// Carrier and modulator: one minute of stereo noise, written once.
struct Files {
  std::string directory;
  std::string carrier, modulator, output;
  Files() {
    char pattern[] = "/tmp/kex-vocoder-bench-XXXXXX";
    directory = ::mkdtemp(pattern);
    carrier = directory + "/carrier.wav";
    modulator = directory + "/modulator.wav";
    output = directory + "/out.wav";
    // 2 × 60 × 44100 = 5,292,000 interleaved values, that is 60 s of stereo. The write loop below
    // steps by 2, taking i as left and i + 1 as right.
    const std::vector<float> a = noise(2 * 60 * kRate, 3);
    const std::vector<float> b = noise(2 * 60 * kRate, 4);
    // Each pair holds a pointer to its vector, so the two minute-long buffers are not copied.
    for (const auto& [path, samples] : {std::pair{carrier, &a}, std::pair{modulator, &b}}) {
      SoundStream writer(path, kRiffType, 2, kRate, 16, 8192);
      for (size_t i = 0; i < samples->size(); i += 2) {
        writer.WriteFrame(&(*samples)[i], &(*samples)[i + 1]);
      }
      writer.Close();
    }
  }
  ~Files() { std::filesystem::remove_all(directory); }
};

void BM_VocoderEngine(benchmark::State& state) {
  // Static, so both files are written on the first call and reused by later runs and repetitions.
  // The directory is removed by the destructor at program exit.
  static const Files files;
  VocoderParams params;
  params.carrier = files.carrier;
  params.modulator = files.modulator;
  params.output = files.output;
  params.bands = kBands;
  params.overlap = kOverlap;
  params.window = FunctionTable::kHamming;
  params.vchans = 256;
  SilentProgress progress;
  // Only the engine's construction is timed, since nothing else is called on it.
  for (auto _ : state) VocoderEngine engine(params, progress);
  // 60 × 44100 + 2 × 512 − 512 / 4 = 2,646,896 frames. Divided by the hop of 102, that is about
  // 25,950 hops per iteration.
  const double frames = 60.0 * kRate + 2 * kBands - kBands / kOverlap;
  perHop(state, frames / kHop);
  // 60 s of audio per iteration, divided by the elapsed time, gives seconds of audio processed per
  // second.
  state.counters["x_realtime"] =
      benchmark::Counter(60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VocoderEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
