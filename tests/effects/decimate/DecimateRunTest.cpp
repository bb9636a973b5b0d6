/*
 * Checks that runDecimate writes the same bytes and reports the same statuses as a DecimateEngine
 * given the same parameters, comparing the run's output through recordlessBytes. The input is a
 * stereo 16-bit sine written afresh by SetUp for each test. A run that finishes returns false. A
 * run whose progress cancels returns true and leaves a shorter, readable file. An output that
 * names the input is refused through the shared expectOutputOverInputRefused check.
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
#include "effects/decimate/DecimateRun.h"

namespace {

// Frames per channel; the cancel test expects strictly fewer than this in a cut-short output.
constexpr int kFrames = 20000;

class DecimateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two interleaved channels, so 2 × kFrames samples; at amplitude 0.6 every value stays inside
    // full scale for the 16-bit file.
    std::vector<float> samples(2 * kFrames);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.6f * std::sin(0.013f * static_cast<float>(i));
    writeSound(in, 2, 44100, 16, samples);
  }

  // Every stage on, so that a value lost on the way changes the output.
  DecimateParams params(const std::string& output) const {
    DecimateParams p;
    p.input = in;
    p.output = output;
    p.bitReduction = true;
    p.nBits = 7;
    p.justify = true;
    p.justifyMode = kJustifyNegative;
    p.downsample = true;
    p.targetSR = 11025.0f;
    p.filter1 = true;
    p.filterMode1 = 0;
    p.filterCutoff1 = 200.0f;
    p.filter2 = true;
    p.filterCutoff2 = 4000.0f;
    p.gain1 = 2.0f;
    p.gain2 = -1.5f;
    return p;
  }

  TempDir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
};

TEST_F(DecimateRunTest, WritesWhatTheEngineWritesAndReportsNoCancel) {
  ScriptedProgress progress;
  // runDecimate returns whether it was cancelled, so false here.
  EXPECT_FALSE(runDecimate(params(out), progress));
  ScriptedProgress engineProgress;
  // The engine writes expected.wav on its own, with a separate progress, so both the bytes and the
  // status lists can be compared with the run's.
  DecimateEngine(params(dir.file("expected.wav")), engineProgress);
  EXPECT_EQ(recordlessBytes(out), fileBytes(dir.file("expected.wav")));
  EXPECT_EQ(progress.statuses, engineProgress.statuses);
}

TEST_F(DecimateRunTest, RefusesAnOutputThatIsTheInputBeforeTheEngineStarts) {
  expectOutputOverInputRefused(in, dir, [&](const std::string& output, Progress& progress) {
    runDecimate(params(output), progress);
  });
}

TEST_F(DecimateRunTest, ReportsACancel) {
  // Per its argument comment, this progress cancels at its second report, so the run stops partway
  // and must say so by returning true.
  ScriptedProgress cancelling(/*cancelAtReport=*/2);
  EXPECT_TRUE(runDecimate(params(out), cancelling));
  const Sound sound = readSound(out);
  // The output is still a readable file holding some, but not all, of the frames.
  EXPECT_GT(sound.frames(), 0);
  EXPECT_LT(sound.frames(), kFrames);
}

}  // namespace
