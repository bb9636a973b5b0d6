// Copies a 10-minute stereo 16-bit 44.1 kHz file through a reader and a writer
// SoundStream, frame by frame with the engines' block lengths, and times it
// against `sox in.wav out.wav` on the same file in the same run. The two are
// alternated and the medians compared, as the machine is shared and noisy.
//
//   copy_bench [rounds]     (default 7)

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/SoundStream.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = int64_t{kRate} * 600;
constexpr int kReaderBlock = 8000;
constexpr int kWriterBlock = 2048;

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void makeInput(const std::string& path) {
  SoundStream writer(path, kRiffType, 2, kRate, 16, kWriterBlock);
  uint32_t state = 12345;  // fixed-seed noise with a tone under it: every bit pattern occurs
  for (int64_t i = 0; i < kFrames; ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f;
    const float left = 0.5f * static_cast<float>((i % 100) - 50) / 50.0f + noise;
    writer.WriteFrame(&left, &noise);
  }
  writer.Close();
}

void copyWithKex(const std::string& in, const std::string& out) {
  SoundStream reader(in, kRiffType, kReaderBlock);
  SoundStream writer(out, kRiffType, reader.file->channels, reader.file->sampleRate,
                     reader.file->bitsPerSample, kWriterBlock);
  const int64_t frames = reader.file->frameCount;
  for (int64_t i = 0; i < frames; ++i) {
    reader.ReadFrame();
    writer.WriteFrame(&reader.samples[0], &reader.samples[1]);
  }
  writer.Close();
  reader.Close();
}

bool runSox(const std::string& in, const std::string& out) {
  const std::string command = "sox '" + in + "' '" + out + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string pattern = (std::filesystem::temp_directory_path() / "kex-copy-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string in = dir + "/in.wav";
  const std::string kexOut = dir + "/kex.wav";
  const std::string soxOut = dir + "/sox.wav";

  int status = 0;
  try {
    makeInput(in);
    copyWithKex(in, kexOut);  // warm the page cache for both
    if (!runSox(in, soxOut)) throw std::runtime_error("sox failed (is it installed?)");

    std::vector<double> kexTimes;
    std::vector<double> soxTimes;
    for (int r = 0; r < rounds; ++r) {
      auto start = std::chrono::steady_clock::now();
      copyWithKex(in, kexOut);
      kexTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
      start = std::chrono::steady_clock::now();
      if (!runSox(in, soxOut)) throw std::runtime_error("sox failed");
      soxTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
    }
    const double kex = median(kexTimes);
    const double sox = median(soxTimes);
    std::printf("10-minute stereo 16-bit copy, median of %d rounds\n", rounds);
    std::printf("  kex SoundStream copy  %.3f s\n", kex);
    std::printf("  sox in.wav out.wav    %.3f s\n", sox);
    std::printf("  ratio kex / sox       %.2f\n", kex / sox);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "copy_bench: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
