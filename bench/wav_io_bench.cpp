// Reading and writing a million stereo frames per sample width through
// SoundStream, frame by frame with the engines' block lengths.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sound/SoundStream.h"

namespace {

constexpr int64_t kFrames = 1'000'000;

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kex-wav-bench-" + name)).string();
}

void writeFile(const std::string& path, int bits) {
  SoundStream writer(path, kRiffType, 2, 44100, bits, 2048);
  for (int64_t i = 0; i < kFrames; ++i) {
    // i % 2000 − 1000 runs from −1000 to 999, so left is a sawtooth from −1 to 0.999. Right is its
    // mirror image.
    const float left = static_cast<float>(i % 2000 - 1000) / 1000.0f;
    const float right = -left;
    writer.WriteFrame(&left, &right);
  }
  writer.Close();
}

void BM_Write(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::string path = scratch("write.wav");
  // Each iteration rewrites the whole file at the same path, closing included, so the header
  // finish is part of the timing.
  for (auto _ : state) writeFile(path, bits);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Read(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::string path = scratch("read.wav");
  // The file is written once before timing, so only reading is measured. It is read with a block
  // length of 8000 frames.
  writeFile(path, bits);
  for (auto _ : state) {
    SoundStream reader(path, kRiffType, 8000);
    float sum = 0.0f;
    for (int64_t i = 0; i < kFrames; ++i) {
      reader.ReadFrame();
      // Accumulating a sample and passing the sum to DoNotOptimize keeps the reads from being
      // dropped.
      sum += reader.samples[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_Write)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
