// The EQ Matcher's analysis passes and its output pass transform their spectra
// on several threads: every count gives the same file as one thread, for each
// layout of channels, normalizing or not, also after a cancel.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/eqmatcher/EqMatcherEngine.h"
#include "effects/eqmatcher/EqMatcherRun.h"

namespace {

constexpr int kFrames = 40000;  // a few blocks

struct ThreadsCase {
  const char* name;
  int modelChannels;
  int inputChannels;
  int bands;
  int overlap;
  bool normalize;
  int gateDb;                // both gates; -120 is off
  const char* cancelDuring;  // a pass's status, or null
};

const ThreadsCase kCases[] = {
    {"StereoFiles", 2, 2, 512, 4, true, -120, nullptr},
    {"MonoModelStereoInput", 1, 2, 512, 4, false, -120, nullptr},
    // A mono input feeds both of the output's frames.
    {"StereoModelMonoInput", 2, 1, 1024, 2, true, -60, nullptr},
    {"MonoFiles", 1, 1, 256, 7, false, -120, nullptr},
    {"LongFrames", 2, 2, 8192, 4, false, -120, nullptr},
    {"CancelledWhileWriting", 2, 2, 512, 4, false, -120, kWritingOutputStatus},
    {"CancelledWhileWritingNormalizing", 1, 2, 512, 4, true, -120, kWritingOutputStatus},
};

class EqMatcherThreads : public testing::TestWithParam<ThreadsCase> {
 protected:
  void SetUp() override {
    const ThreadsCase& c = GetParam();
    writeSound(model, c.modelChannels, 44100, 24,
               noise(int64_t{kFrames + 1234} * c.modelChannels, 21, 0.4f));
    writeSound(input, c.inputChannels, 44100, 16,
               noise(int64_t{kFrames} * c.inputChannels, 22, 0.7f));
  }

  std::string runWith(int threads) {
    const ThreadsCase& c = GetParam();
    EqMatcherParams params;
    params.model = model;
    params.input = input;
    params.output = output;
    params.frameSize = c.bands;
    params.overlap = c.overlap;
    params.windowCode = FunctionTable::kVonHann;
    params.smearPercent = 40;
    params.modelGateDb = c.gateDb;
    params.sourceGateDb = c.gateDb;
    params.normalize = c.normalize;
    params.options.threads = threads;
    std::unique_ptr<Progress> progress;
    if (c.cancelDuring) {
      progress = std::make_unique<CancelDuring>(c.cancelDuring, 4);
    } else {
      progress = std::make_unique<ScriptedProgress>();
    }
    EXPECT_EQ(runEqMatcher(params, *progress), c.cancelDuring != nullptr) << threads << " threads";
    return fileBytes(output);
  }

  TempDir dir;
  std::string model = dir.file("model.wav");
  std::string input = dir.file("in.wav");
  std::string output = dir.file("out.wav");
};

TEST_P(EqMatcherThreads, EveryThreadCountWritesTheSameFile) {
  const std::string one = runWith(1);
  ASSERT_GT(readSound(output).frames(), 0);
  for (const int threads : {2, 3}) EXPECT_TRUE(runWith(threads) == one) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Layouts, EqMatcherThreads, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ThreadsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
