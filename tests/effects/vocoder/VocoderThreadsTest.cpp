// Every thread count gives the same file as one thread, for each way the
// channels are laid out between the carrier and the modulator.

#include <gtest/gtest.h>

#include <string>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "effects/vocoder/VocoderRun.h"

namespace {

// Longer than a block, so that the frames carry their state across blocks.
constexpr int kFrames = 40000;

struct ThreadsCase {
  const char* name;
  int carrierChannels;
  int modulatorChannels;
  int bands;
  int overlap;
  int vchans;
  bool normalize;
  int cancelAtReport;  // 0: never
};

const ThreadsCase kCases[] = {
    {"StereoFiles", 2, 2, 512, 4, 256, false, 0},
    // The right channel follows the left's modulator, or runs its own copy.
    {"MonoModulatorStereoCarrier", 2, 1, 256, 3, 32, true, 0},
    {"MonoCarrierStereoModulator", 1, 2, 512, 4, 64, false, 0},
    {"MonoFiles", 1, 1, 512, 4, 256, true, 0},
    {"LongFramesFewSpectraPerBlock", 2, 2, 8192, 2, 16, false, 0},
    {"CancelledMidway", 2, 1, 512, 4, 256, false, 7},
    {"CancelledMidwayNormalizing", 2, 2, 256, 4, 128, true, 5},
};

class VocoderThreads : public testing::TestWithParam<ThreadsCase> {
 protected:
  std::string runWith(int threads) {
    const ThreadsCase& c = GetParam();
    writeSound(carrier, c.carrierChannels, 44100, 16,
               noise(int64_t{kFrames} * c.carrierChannels, 11, 0.5f));
    writeSound(modulator, c.modulatorChannels, 44100, 24,
               noise(int64_t{kFrames + 333} * c.modulatorChannels, 12, 0.7f));
    VocoderParams params;
    params.carrier = carrier;
    params.modulator = modulator;
    params.output = output;
    params.bands = c.bands;
    params.overlap = c.overlap;
    params.vchans = c.vchans;
    params.gain = -3;
    params.normalize = c.normalize;
    params.options.threads = threads;
    ScriptedProgress progress(c.cancelAtReport);
    EXPECT_EQ(runVocoder(params, progress), c.cancelAtReport != 0) << threads << " threads";
    return fileBytes(output);
  }

  TempDir dir;
  std::string carrier = dir.file("carrier.wav");
  std::string modulator = dir.file("modulator.wav");
  std::string output = dir.file("out.wav");
};

TEST_P(VocoderThreads, EveryThreadCountWritesTheSameFile) {
  const std::string one = runWith(1);
  ASSERT_GT(readSound(output).frames(), 0);
  for (const int threads : {2, 3}) EXPECT_TRUE(runWith(threads) == one) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Layouts, VocoderThreads, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ThreadsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
