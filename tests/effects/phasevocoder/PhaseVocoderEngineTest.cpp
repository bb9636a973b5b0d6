/*
 * Tests PhaseVocoderEngine, which does all its work in the constructor, taking input, output,
 * overlap, frame size N, window code, time ratio and progress, and exposes a cancelled flag. A
 * parameterised suite checks that a rectangular window at overlap 3 copies the left channel into
 * both output channels, delayed by whole multiples of N. The multiple is the time ratio divided by
 * 100 and truncated. Other tests cover the output's length, its kept format and status, the
 * refusal of bad ratios and frame sizes before the output exists, and a cancel that still leaves a
 * readable file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "effects/phasevocoder/PhaseVocoderEngine.h"

namespace {

constexpr float kRoundTripTolerance = 2e-5f;  // forward and inverse transform in float

class PhaseVocoderTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
  ScriptedProgress progress;
};

// One row of the ratio suite: its name becomes the test's name.
struct RatioCase {
  const char* name;
  float timeRatio;
  int delay;  // in frames of N
};

class PhaseVocoderRatio : public PhaseVocoderTest, public testing::WithParamInterface<RatioCase> {};

TEST_P(PhaseVocoderRatio, DelaysTheLeftChannelByWholeHundredsOfFrames) {
  const RatioCase& c = GetParam();
  const int n = 64;
  const int frames = 1000;
  // 2 × 1000 interleaved values, so 1000 stereo frames.
  const std::vector<float> input = noise(2 * frames, 1, 0.8f);
  writeSound(in, 2, 44100, 32, input);
  // Arguments are overlap 3, frame size 64 and the row's ratio in percent.
  const PhaseVocoderEngine engine(in, out, 3, n, FunctionTable::kRectangle, c.timeRatio, progress);
  EXPECT_FALSE(engine.cancelled);
  const Sound sound = readSound(out);
  ASSERT_EQ(sound.channels, 2);
  ASSERT_EQ(sound.frames(), 1024);  // the smallest multiple of 64 above 1000
  // For example, ratio 250 gives 2 × 64 = 128 samples of delay, and 399.9 gives 3 × 64 = 192.
  const int delay = c.delay * n;
  for (int64_t t = 0; t < sound.frames(); ++t) {
    // Before the delay and past the input's 1000 frames the expected value is silence.
    const int64_t source = t - delay;
    // RECTANGLE with overlap 3 has unity gain; the right channel is not read.
    const float expected = source >= 0 && source < frames ? input[2 * source] : 0.0f;
    ASSERT_NEAR(sound.at(t, 0), expected, kRoundTripTolerance) << t;
    // Both channels must be identical, not merely close.
    ASSERT_EQ(sound.at(t, 1), sound.at(t, 0)) << t;
  }
}

// The ratios map to delays of 1, 1, 2, 3 and 1000 multiples of N; 1000 × 64 lies past the
// 1024-frame output.
INSTANTIATE_TEST_SUITE_P(Ratios, PhaseVocoderRatio,
                         testing::Values(RatioCase{"Unchanged", 100.0f, 1},
                                         RatioCase{"OneHundredFiftyActsAsOneHundred", 150.0f, 1},
                                         RatioCase{"TwoHundredFiftyDelaysByTwoFrames", 250.0f, 2},
                                         RatioCase{"FractionsAreTruncated", 399.9f, 3},
                                         // Past the output's length: all silence.
                                         RatioCase{"HugeRatioSilencesEverything", 1e30f, 1000}),
                         [](const testing::TestParamInfo<RatioCase>& info) {
                           // Supplies each row's name as the generated test's name.
                           return info.param.name;
                         });

// An input already a multiple of N still grows by one frame of N: 1024 frames at N = 512 give
// 1536, and a single frame at N = 8 gives 8.
TEST_F(PhaseVocoderTest, OutputIsTheSmallestMultipleOfNStrictlyAboveTheInput) {
  struct Case {
    int frames, n;
    int64_t expected;
  };
  for (const Case& c :
       {Case{1000, 512, 1024}, Case{1024, 512, 1536}, Case{1, 8, 8}, Case{3000, 16384, 16384}}) {
    writeSound(in, 1, 44100, 16, noise(c.frames, 2, 0.8f));
    PhaseVocoderEngine(in, out, 4, c.n, FunctionTable::kKaiser, 100.0f, progress);
    EXPECT_EQ(readSound(out).frames(), c.expected) << c.frames << " frames, N = " << c.n;
  }
}

TEST_F(PhaseVocoderTest, KeepsTheInputsFormat) {
  // An 8-bit, 11025 Hz mono input, so any default format would show.
  writeSound(in, 1, 11025, 8, noise(300, 3, 0.8f));
  PhaseVocoderEngine(in, out, 4, 128, FunctionTable::kKaiser, 100.0f, progress);
  const Sound sound = readSound(out);
  EXPECT_EQ(sound.channels, 1);
  EXPECT_EQ(sound.rate, 11025);
  EXPECT_EQ(sound.bits, 8);
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Altering Sample Data"});
  // Progress positions are percentages and must never pass 100.
  for (int percent : progress.positions) EXPECT_LE(percent, 100);
}

TEST_F(PhaseVocoderTest, RefusesARatioBelowOneHundredBeforeOpeningAnything) {
  writeSound(in, 1, 44100, 16, noise(100, 4, 0.8f));
  // NaN is listed, so the refusal must also catch a value that compares false with everything.
  for (float ratio : {99.99f, 0.0f, -250.0f, std::numeric_limits<float>::quiet_NaN()}) {
    try {
      PhaseVocoderEngine(in, out, 4, 64, FunctionTable::kKaiser, ratio, progress);
      ADD_FAILURE() << ratio << ": no error";
    } catch (const BaseError& error) {
      EXPECT_STREQ(error.what(), "The time ratio must be at least 100 %.") << ratio;
    }
    // The output file must not even have been created.
    EXPECT_FALSE(std::filesystem::exists(out)) << ratio;
  }
  EXPECT_TRUE(progress.statuses.empty());
}

TEST_F(PhaseVocoderTest, RefusesAFrameItCannotRunBeforeCreatingTheOutput) {
  writeSound(in, 1, 44100, 16, noise(100, 5, 0.8f));
  // Neither 0 nor 100 is accepted as a frame size.
  for (int n : {0, 100}) {
    EXPECT_THROW(PhaseVocoderEngine(in, out, 4, n, FunctionTable::kKaiser, 100.0f, progress),
                 BaseError)
        << n;
    EXPECT_FALSE(std::filesystem::exists(out)) << n;
  }
}

TEST_F(PhaseVocoderTest, CancelEndsWithAValidShorterFile) {
  writeSound(in, 2, 44100, 16, noise(2 * 20000, 6, 0.8f));
  // Cancels at the second progress report.
  ScriptedProgress scripted(2);
  const PhaseVocoderEngine engine(in, out, 4, 512, FunctionTable::kKaiser, 100.0f, scripted);
  EXPECT_TRUE(engine.cancelled);
  const Sound sound = readSound(out);
  EXPECT_GT(sound.frames(), 0);
  // The file is shorter than the 20000 input frames yet still readable.
  EXPECT_LT(sound.frames(), 20000);
}

}  // namespace
