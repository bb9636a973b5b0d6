// The Phase Vocoder's one frame transforms its spectra on several threads: every
// count gives the same file as one thread, and a cancel keeps the same frames.

#include <gtest/gtest.h>

#include <string>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"

namespace {

constexpr int kFrames = 50000;  // a few blocks

struct ThreadsCase {
  const char* name;
  int channels;
  int bands;
  int overlap;
  float timeRatio;
  int cancelAtReport;  // 0: never
};

const ThreadsCase kCases[] = {
    {"Stereo", 2, 512, 4, 100.0f, 0},        {"Mono", 1, 512, 4, 100.0f, 0},
    {"StretchedRing", 2, 256, 8, 350.0f, 0}, {"SpectrumEverySample", 1, 16, 20, 100.0f, 0},
    {"LongFrames", 1, 16384, 4, 100.0f, 0},  {"Cancelled", 2, 512, 4, 100.0f, 6},
};

class PhaseVocoderThreads : public testing::TestWithParam<ThreadsCase> {
 protected:
  void SetUp() override {
    const ThreadsCase& c = GetParam();
    writeSound(input, c.channels, 44100, 16, noise(int64_t{kFrames} * c.channels, 5, 0.6f));
  }

  std::string runWith(int threads) {
    const ThreadsCase& c = GetParam();
    PhaseVocoderParams params;
    params.input = input;
    params.output = output;
    params.frameSize = c.bands;
    params.windowCode = FunctionTable::kKaiser;
    params.overlap = c.overlap;
    params.timeRatio = c.timeRatio;
    params.options.threads = threads;
    ScriptedProgress progress(c.cancelAtReport);
    EXPECT_EQ(runPhaseVocoder(params, progress), c.cancelAtReport != 0) << threads << " threads";
    return fileBytes(output);
  }

  TempDir dir;
  std::string input = dir.file("in.wav");
  std::string output = dir.file("out.wav");
};

TEST_P(PhaseVocoderThreads, EveryThreadCountWritesTheSameFile) {
  const ThreadsCase& c = GetParam();
  const std::string one = runWith(1);
  // The output's n frames, the smallest multiple of N above the input's; a
  // cancel at report r comes after frame (r - 1) * (n / 16) + 1 and keeps it.
  const int64_t n = (kFrames / c.bands + 1) * c.bands;
  const int64_t kept = c.cancelAtReport ? (c.cancelAtReport - 1) * (n / 16) + 2 : n;
  EXPECT_EQ(readSound(output).frames(), kept);
  for (const int threads : {2, 3}) EXPECT_TRUE(runWith(threads) == one) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Settings, PhaseVocoderThreads, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ThreadsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
