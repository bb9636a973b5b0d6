/*
 * Tests runSpectralMicroscope, which takes its settings as a SpectralMicroscopeParams, against the
 * engine constructed directly with the same settings. The two must give the same sample data and
 * the same status messages. An output path that names the input must be refused before the engine
 * starts, and a cancel must make the run return true and leave a readable, shorter file.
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
#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

namespace {

constexpr int kFrames = 20000;

class SpectralMicroscopeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> samples(2 * kFrames);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.6f * std::sin(0.013f * static_cast<float>(i));
    writeSound(in, 2, 44100, 16, samples);
  }

  // No value is the default, and overlap and bands differ: a swap shows.
  SpectralMicroscopeParams params(const std::string& output) const {
    SpectralMicroscopeParams p;
    p.input = in;
    p.output = output;
    p.frameSize = 128;
    p.windowCode = FunctionTable::kBlackman;
    p.overlap = 3;
    p.lowerHz = 100.0f;
    p.upperHz = 9000.0f;
    return p;
  }

  TempDir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
};

TEST_F(SpectralMicroscopeRunTest, WritesWhatTheEngineWritesAndReportsNoCancel) {
  ScriptedProgress progress;
  // A false return means the run was not cancelled.
  EXPECT_FALSE(runSpectralMicroscope(params(out), progress));
  ScriptedProgress engineProgress;
  // The engine takes the upper limit before the lower one, so 9000 and 100 match upperHz and
  // lowerHz in params.
  SpectralMicroscopeEngine(in, dir.file("expected.wav"), 3, 128, FunctionTable::kBlackman, 9000.0f,
                           100.0f, engineProgress);
  EXPECT_EQ(recordlessBytes(out), fileBytes(dir.file("expected.wav")));
  EXPECT_EQ(progress.statuses, engineProgress.statuses);
}

TEST_F(SpectralMicroscopeRunTest, RefusesAnOutputThatIsTheInputBeforeTheEngineStarts) {
  expectOutputOverInputRefused(in, dir, [&](const std::string& output, Progress& progress) {
    runSpectralMicroscope(params(output), progress);
  });
}

TEST_F(SpectralMicroscopeRunTest, ReportsACancel) {
  // Cancelling at the second report stops the run long before its 20000 input frames are done.
  ScriptedProgress cancelling(/*cancelAtReport=*/2);
  EXPECT_TRUE(runSpectralMicroscope(params(out), cancelling));
  const Sound sound = readSound(out);
  EXPECT_GT(sound.frames(), 0);
  EXPECT_LT(sound.frames(), kFrames);
}

}  // namespace
