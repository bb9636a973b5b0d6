// The long-term spectrum of a 10-minute stereo 16-bit 44.1 kHz WAV, the file
// read as the compare view and `kex plot --spectrum` read it. The peer is in
// bench/spectrum_vs_ffmpeg.sh.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/Progress.h"
#include "framework/FileSpectrum.h"
#include "sound/SoundStream.h"

namespace {

constexpr int64_t kFrames = 44100LL * 600;

std::string scratch() {
  return (std::filesystem::temp_directory_path() / "kex-spectrum-bench.wav").string();
}

void writeFile(const std::string& path) {
  SoundStream writer(path, kRiffType, 2, 44100, 16, 2048);
  uint32_t state = 1;
  for (int64_t i = 0; i < kFrames; ++i) {
    state = state * 1664525u + 1013904223u;
    const float left = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    const auto right = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.05));
    writer.WriteFrame(&left, &right);
  }
  writer.Close();
}

void BM_FileSpectrum(benchmark::State& state) {
  const std::string path = scratch();
  writeFile(path);
  SilentProgress progress;
  for (auto _ : state) benchmark::DoNotOptimize(fileSpectrum(path, progress));
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_FileSpectrum)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
