/*
 * Tests runPhaseVocoder, which takes a PhaseVocoderParams and runs the engine with it. Its output
 * must match byte for byte, through recordlessBytes, a direct engine run with the same settings,
 * with the same status messages. It must refuse an output that is the input, leave empty names for
 * the engine to fail on, and return true when cancelled. The fixture writes a 20000-frame stereo
 * sine input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "RunChecks.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"

namespace {

constexpr int kFrames = 20000;

class PhaseVocoderRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> samples(2 * kFrames);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.6f * std::sin(0.013f * static_cast<float>(i));
    writeSound(in, 2, 44100, 16, samples);
  }

  // No value is the default, and overlap and bands differ: a swap shows.
  PhaseVocoderParams params(const std::string& output) const {
    PhaseVocoderParams p;
    p.input = in;
    p.output = output;
    p.frameSize = 256;
    p.windowCode = FunctionTable::kHamming;
    p.overlap = 8;
    p.timeRatio = 250.0f;
    return p;
  }

  TempDir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
};

TEST_F(PhaseVocoderRunTest, WritesWhatTheEngineWritesAndReportsNoCancel) {
  ScriptedProgress progress;
  EXPECT_FALSE(runPhaseVocoder(params(out), progress));
  ScriptedProgress engineProgress;
  // The direct call gets overlap 8 and frame size 256 in the engine's argument order, so a swapped
  // mapping in the run would change the bytes.
  PhaseVocoderEngine(in, dir.file("expected.wav"), 8, 256, FunctionTable::kHamming, 250.0f,
                     engineProgress);
  EXPECT_EQ(recordlessBytes(out), fileBytes(dir.file("expected.wav")));
  // The run must pass the engine's status messages through unchanged.
  EXPECT_EQ(progress.statuses, engineProgress.statuses);
}

TEST_F(PhaseVocoderRunTest, RefusesAnOutputThatIsTheInputBeforeTheEngineStarts) {
  // The shared check gets a callback so it can try output names of its own choosing.
  expectOutputOverInputRefused(in, dir, [&](const std::string& output, Progress& progress) {
    runPhaseVocoder(params(output), progress);
  });
}

// The dialog asks for no names; two empty ones are not taken for the same file.
TEST_F(PhaseVocoderRunTest, UnnamedFilesAreLeftForTheEngineToReport) {
  // Default-constructed params, so input and output are both left unnamed.
  PhaseVocoderParams unnamed;
  ThrowingProgress untouched;
  try {
    runPhaseVocoder(unnamed, untouched);
    ADD_FAILURE() << "no error";
  } catch (const BaseError& error) {
    // The empty name sits between "open " and " .", hence the double space.
    EXPECT_STREQ(error.what(), "Failed to open  . (No such file or directory)");
  }
}

TEST_F(PhaseVocoderRunTest, ReportsACancel) {
  // Cancels at the second report; the run returns true and the file keeps only the frames written
  // so far.
  ScriptedProgress cancelling(/*cancelAtReport=*/2);
  EXPECT_TRUE(runPhaseVocoder(params(out), cancelling));
  const Sound sound = readSound(out);
  EXPECT_GT(sound.frames(), 0);
  EXPECT_LT(sound.frames(), kFrames);
}

}  // namespace
