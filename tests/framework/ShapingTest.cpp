// The alignment and mix pass on its own: a result written by hand into the
// stage file, shaped into the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "framework/Shaping.h"

namespace {

constexpr int kRate = 44100;

// 0.001, 0.002, ... : every frame tells where it came from.
std::vector<float> ramp(int64_t frames, int channels, float step = 0.001f) {
  // Channel 0 rises by step on each frame and the other channels mirror it negated, so with the
  // default step frame 4 is (0.005, -0.005).
  std::vector<float> samples;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c)
      samples.push_back(step * static_cast<float>(i + 1) * (c == 0 ? 1.0f : -1.0f));
  }
  return samples;
}

class ShapingTest : public ::testing::Test {
 protected:
  // Shapes a `frames`-long result of `channels` into out.wav as floats.
  Sound shaped(const Shaping& shaping, int64_t frames, int channels, bool cutShort = false,
               bool normalize = false) {
    // The result is written into the run's stage file between making the run and calling finish,
    // which then drops, cuts, mixes and normalizes it into out.
    ShapedRun run(shaping);
    writeSound(run.stage(), channels, kRate, 32, ramp(frames, channels));
    ScriptedProgress progress;
    run.finish(out, {Container::Wav, Depth::Float}, 32, normalize, LevelTarget{}, progress,
               cutShort);
    return readSound(out);
  }

  // Members are initialized in declaration order, so dir exists before dry and out name files
  // inside it.
  TempDir dir;
  std::string dry = dir.file("dry.wav");
  std::string out = dir.file("out.wav");
};

TEST_F(ShapingTest, DropsTheDelayAndCutsOrFillsToTheLength) {
  struct Case {
    int64_t drop;
    int64_t length;
  };
  for (const Case c : {Case{10, 50}, Case{0, 100}, Case{30, 200}}) {
    Shaping shaping;
    shaping.drop = c.drop;
    shaping.length = c.length;
    const Sound sound = shaped(shaping, 100, 2);
    ASSERT_EQ(sound.frames(), c.length);
    for (int64_t i = 0; i < c.length; ++i) {
      // Output frame i is source frame i + drop while that frame exists, and zero after it. For
      // drop 30 and length 200, frames 0 to 69 hold 0.031 to 0.1 and frames 70 to 199 are silence.
      const float expected = i + c.drop < 100 ? 0.001f * static_cast<float>(i + c.drop + 1) : 0.0f;
      ASSERT_EQ(sound.at(i, 0), expected) << i;
      ASSERT_EQ(sound.at(i, 1), -expected) << i;
    }
  }
}

TEST_F(ShapingTest, AResultCutShortByACancelIsNotFilledOut) {
  Shaping shaping;
  shaping.drop = 10;
  shaping.length = 500;
  // Dropping 10 of 100 frames leaves 90. cutShort keeps just those 90, while an uncut result is
  // padded with silence to the full 500.
  EXPECT_EQ(shaped(shaping, 100, 1, true).frames(), 90);
  EXPECT_EQ(shaped(shaping, 100, 1, false).frames(), 500);
}

TEST_F(ShapingTest, TheDryInputIsDelayedOrAdvancedToMeetTheResult) {
  writeSound(dry, 1, kRate, 32, ramp(100, 1, 0.01f));
  for (const int64_t delay : {int64_t{7}, int64_t{0}, int64_t{-7}}) {
    Shaping shaping;
    // With no wet share the output is the dry input alone, so its shift shows directly.
    shaping.wet = 0.0;
    shaping.dry = dry;
    shaping.dryDelay = delay;
    const Sound sound = shaped(shaping, 100, 1);
    ASSERT_EQ(sound.frames(), 100);
    for (int64_t i = 0; i < 100; ++i) {
      const int64_t j = i - delay;
      // A delay of 7 leaves frames 0 to 6 silent and puts dry frame 0 (0.01) at frame 7. A delay
      // of -7 starts at dry frame 7 (0.08) and leaves the last 7 frames silent.
      const float expected = j >= 0 && j < 100 ? 0.01f * static_cast<float>(j + 1) : 0.0f;
      ASSERT_EQ(sound.at(i, 0), expected) << "delay " << delay << " frame " << i;
    }
  }
}

TEST_F(ShapingTest, AStereoDryInputUnderAMonoResultIsItsChannelsMean) {
  std::vector<float> stereo;
  for (int i = 0; i < 50; ++i) {
    stereo.push_back(0.5f);
    stereo.push_back(0.1f);
  }
  writeSound(dry, 2, kRate, 32, stereo);
  Shaping shaping;
  shaping.wet = 0.25;
  shaping.dry = dry;
  const Sound sound = shaped(shaping, 50, 1);
  ASSERT_EQ(sound.channels, 1);
  // The dry mean (0.5 + 0.1) / 2 = 0.3 is mixed as wet × result + (1 − wet) × dry, with wet 0.25.
  for (int64_t i = 0; i < 50; ++i)
    ASSERT_FLOAT_EQ(sound.at(i, 0), 0.25f * 0.001f * static_cast<float>(i + 1) + 0.75f * 0.3f);
}

TEST_F(ShapingTest, AFullScaleResultIsMixedAtItsPeakOfOne) {
  writeSound(dry, 1, kRate, 32, std::vector<float>(40, 0.2f));
  Shaping shaping;
  shaping.wet = 0.5;
  shaping.dry = dry;
  shaping.wetToFullScale = true;
  // The scaled result takes half the mix, and the dry half adds 0.5 × 0.2 = 0.1 to every frame.
  const Sound sound = shaped(shaping, 40, 1);
  // The ramp's peak is 0.04: frame i is (i + 1) / 40 at full scale.
  for (int64_t i = 0; i < 40; ++i)
    ASSERT_NEAR(sound.at(i, 0), 0.5f * static_cast<float>(i + 1) / 40.0f + 0.1f, 1e-6f);
}

TEST_F(ShapingTest, NormalizingScalesTheShapedSoundByItsOwnPeak) {
  Shaping shaping;
  // 0.061 ... 0.08 stay; the larger frames after them, cut, do not set the peak.
  shaping.drop = 60;
  shaping.length = 20;
  const Sound sound = shaped(shaping, 100, 1, false, true);
  ASSERT_EQ(sound.frames(), 20);
  EXPECT_FLOAT_EQ(sound.at(19, 0), 1.0f);
  // Scaling the kept peak of 0.08 to 1 turns frame 0 into 0.061 / 0.08 = 0.7625.
  EXPECT_FLOAT_EQ(sound.at(0, 0), 0.061f / 0.08f);
}

TEST_F(ShapingTest, AMixOutsideZeroToHundredIsRefused) {
  writeSound(dry, 1, kRate, 16, std::vector<float>(10, 0.0f));
  for (const double percent : {-0.5, 100.5}) {
    RunOptions options;
    options.mixPercent = percent;
    // -0.5 and 100.5 lie just outside the allowed range, so both must throw.
    EXPECT_THROW(shapingFor(options, dry, 0), BaseError) << percent;
    // An effect that takes no mix ignores it.
    EXPECT_FALSE(shapingFor(options, dry, 0, false).active()) << percent;
  }
  RunOptions none;
  // With neither a mix nor alignment set, no shaping is active, whatever drop is passed.
  EXPECT_FALSE(shapingFor(none, dry, 384).active());
  none.align = true;
  const Shaping aligned = shapingFor(none, dry, 384);
  EXPECT_EQ(aligned.drop, 384);
  // Aligning drops the 384 frames passed in and takes the length from the dry file, which holds 10
  // frames.
  EXPECT_EQ(aligned.length.value_or(-1), 10);
}

}  // namespace
