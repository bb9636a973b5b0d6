// The Spectral Microscope's frames transform their spectra on several threads:
// every count gives the same file as one thread.

#include <gtest/gtest.h>

#include <string>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

namespace {

constexpr int kFrames = 50000;  // a few blocks

struct ThreadsCase {
  const char* name;
  int channels;
  int bits;
  int bands;
  int overlap;
  int cancelAtReport;  // 0: never
};

const ThreadsCase kCases[] = {
    {"Stereo", 2, 16, 512, 4, 0},
    {"Mono", 1, 24, 512, 4, 0},
    // Overlap 1 skips a whole frame's outputs; 4096 bands make few spectra a block.
    {"OverlapOne", 2, 16, 1024, 1, 0},
    {"LongFrames", 2, 32, 4096, 4, 0},
    {"Cancelled", 2, 16, 512, 4, 9},
};

class SpectralMicroscopeThreads : public testing::TestWithParam<ThreadsCase> {
 protected:
  void SetUp() override {
    const ThreadsCase& c = GetParam();
    writeSound(input, c.channels, 48000, c.bits, noise(int64_t{kFrames} * c.channels, 9, 0.6f));
  }

  std::string runWith(int threads) {
    const ThreadsCase& c = GetParam();
    SpectralMicroscopeParams params;
    params.input = input;
    params.output = output;
    params.frameSize = c.bands;
    params.windowCode = FunctionTable::kBlackman;
    params.overlap = c.overlap;
    params.options.threads = threads;
    ScriptedProgress progress(c.cancelAtReport);
    EXPECT_EQ(runSpectralMicroscope(params, progress), c.cancelAtReport != 0)
        << threads << " threads";
    return fileBytes(output);
  }

  TempDir dir;
  std::string input = dir.file("in.wav");
  std::string output = dir.file("out.wav");
};

TEST_P(SpectralMicroscopeThreads, EveryThreadCountWritesTheSameFile) {
  const ThreadsCase& c = GetParam();
  const std::string one = runWith(1);
  // F + 2N - 2 (N / overlap) frames; a cancel at report r comes after frame
  // (r - 1) * (loop / 16) + 1 of the F + 2N - N / overlap looped, the first
  // N / overlap of them not written.
  const int64_t skip = c.bands / c.overlap;
  const int64_t loop = kFrames + 2 * c.bands - skip;
  const int64_t kept =
      c.cancelAtReport ? (c.cancelAtReport - 1) * (loop / 16) + 2 - skip : loop - skip;
  EXPECT_EQ(readSound(output).frames(), kept);
  for (const int threads : {2, 3}) EXPECT_TRUE(runWith(threads) == one) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Settings, SpectralMicroscopeThreads, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ThreadsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
