/*
 * Tests the spectral microscope engine by writing WAV inputs into a temporary directory,
 * constructing the engine (its constructor runs the whole effect) and reading the output back. The
 * parameterized pass test uses a rectangle window with both band limits at zero and checks every
 * output sample against the input, delayed and scaled per case. The other tests check that the
 * format and progress reports are kept, that band limits are stored on the engine but leave the
 * written bytes unchanged, that a scripted cancel leaves a readable shorter file, and that bad
 * settings throw BaseError before the output exists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"

namespace {

constexpr float kRoundTripTolerance = 2e-5f;  // forward and inverse transform in float

class SpectralMicroscopeTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
  ScriptedProgress progress;
};

struct PassCase {
  const char* name;
  int channels;
  int frameSize;
  int overlap;
  int delay;   // N - N / overlap
  float gain;  // RECTANGLE's overlap-add gain, (overlap + 1) / 4 when overlap + 1 divides N
};

class SpectralMicroscopePass : public SpectralMicroscopeTest,
                               public testing::WithParamInterface<PassCase> {};

// For the overlap-3 case, N = 64 gives skip 21, a delay of 43 and 1500 + 128 - 42 = 1586 output
// frames.
TEST_P(SpectralMicroscopePass, OutputIsTheInputDelayedByNMinusNOverOverlap) {
  const PassCase& c = GetParam();
  const int frames = 1500;
  const std::vector<float> input = noise(frames * c.channels, 1, 0.8f);
  writeSound(in, c.channels, 44100, 32, input);
  const SpectralMicroscopeEngine engine(in, out, c.overlap, c.frameSize, FunctionTable::kRectangle,
                                        0.0f, 0.0f, progress);
  EXPECT_FALSE(engine.cancelled);
  const Sound sound = readSound(out);
  ASSERT_EQ(sound.channels, c.channels);
  const int skip = c.frameSize / c.overlap;
  // Output length is F + 2N - 2 (N / overlap). With overlap 1 the two frame lengths cancel, so
  // 1500 frames come out.
  ASSERT_EQ(sound.frames(), frames + 2 * c.frameSize - 2 * skip);
  for (int ch = 0; ch < c.channels; ++ch) {
    for (int64_t t = 0; t < sound.frames(); ++t) {
      // Positions before the delay or past the input's end must be silent.
      const int64_t source = t - c.delay;
      const float expected =
          source >= 0 && source < frames ? c.gain * input[source * c.channels + ch] : 0.0f;
      ASSERT_NEAR(sound.at(t, ch), expected, kRoundTripTolerance) << "channel " << ch << " " << t;
    }
  }
}

// In the last case 8 / 15 is 0 by integer division, so nothing is skipped: the delay is the full 8
// and the output has 1500 + 16 frames.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, SpectralMicroscopePass,
    testing::Values(
        // Overlap 1 drops exactly the frame's delay: the output lines up with the input.
        PassCase{"OverlapOneLinesUpWithTheInput", 2, 64, 1, 0, 0.5f},
        PassCase{"OverlapThreeIsUnityGain", 1, 64, 3, 64 - 21, 1.0f},
        PassCase{"OverlapSevenDoublesTheLevel", 2, 128, 7, 128 - 18, 2.0f},
        PassCase{"OverlapBeyondTheFrameDropsNothing", 1, 8, 15, 8, 2.0f}),
    [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

TEST_F(SpectralMicroscopeTest, KeepsTheInputsFormat) {
  writeSound(in, 2, 22050, 24, noise(2 * 700, 2, 0.8f));
  // The temporary engine is discarded at once; only the file it writes is checked.
  SpectralMicroscopeEngine(in, out, 4, 128, FunctionTable::kHamming, 0.0f, 0.0f, progress);
  const Sound sound = readSound(out);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, 22050);
  EXPECT_EQ(sound.bits, 24);
  // 700 + 256 - 2 * (128 / 4) = 892 frames.
  EXPECT_EQ(sound.frames(), 700 + 2 * 128 - 2 * 32);
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Enlarging"});
  // Progress positions are percentages and must never pass 100.
  for (int percent : progress.positions) EXPECT_LE(percent, 100);
}

TEST_F(SpectralMicroscopeTest, TheBandDoesNotChangeTheResult) {
  writeSound(in, 1, 44100, 16, noise(900, 3, 0.8f));
  SpectralMicroscopeEngine(in, out, 4, 256, FunctionTable::kBlackman, 0.0f, 0.0f, progress);
  const std::string unbanded = fileBytes(out);
  // The banded run writes over the same output, so its bytes can be compared with the unbanded
  // run's.
  const SpectralMicroscopeEngine engine(in, out, 4, 256, FunctionTable::kBlackman, 8000.0f, 200.0f,
                                        progress);
  EXPECT_EQ(engine.upperHz, 8000.0f);
  EXPECT_EQ(engine.lowerHz, 200.0f);
  EXPECT_TRUE(fileBytes(out) == unbanded);
}

TEST_F(SpectralMicroscopeTest, CancelEndsWithAValidShorterFile) {
  writeSound(in, 2, 44100, 16, noise(2 * 20000, 4, 0.8f));
  // The argument is the report at which the scripted progress cancels.
  ScriptedProgress scripted(3);
  const SpectralMicroscopeEngine engine(in, out, 4, 64, FunctionTable::kHamming, 0.0f, 0.0f,
                                        scripted);
  EXPECT_TRUE(engine.cancelled);
  const Sound sound = readSound(out);
  EXPECT_GT(sound.frames(), 0);
  // Fewer frames than the input shows the run stopped early.
  EXPECT_LT(sound.frames(), 20000);
}

TEST_F(SpectralMicroscopeTest, RefusesWhatItCannotRunBeforeCreatingTheOutput) {
  writeSound(in, 1, 44100, 16, noise(100, 5, 0.8f));
  struct Case {
    int overlap, frameSize;
    std::string input, message;
  };
  // Each case breaks a different check: overlap 0, a frame length that is not a power of two, and
  // an input that cannot be opened.
  const Case cases[] = {
      {0, 64, in, "The overlap must be at least 1."},
      {4, 48, in, "Spectral frame length 48 is not a power of two of at least 4."},
      {4, 64, dir.file("missing.wav"),
       "Failed to open " + dir.file("missing.wav") + " . (No such file or directory)"},
  };
  for (const Case& c : cases) {
    try {
      SpectralMicroscopeEngine(c.input, out, c.overlap, c.frameSize, FunctionTable::kHamming, 0.0f,
                               0.0f, progress);
      ADD_FAILURE() << c.message << ": no error";
    } catch (const BaseError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // Every refusal must come before the output is created, so the file must be absent after each
    // case.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
  }
}

}  // namespace
