/*
 * Checks the normalizing pass. The constructor does the whole job: it reads a 32-bit float temp
 * file, divides every sample by the peak it is given, and writes the output at the requested bit
 * depth. The temp file is gone afterwards, whether the pass finishes, fails on the output or is
 * cancelled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "framework/Normalizer.h"

namespace {

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Members are initialized in declaration order, so dir exists before temp and output name files
// inside it.
class NormalizerTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string temp = dir.file("temp.wav");
  std::string output = dir.file("out.wav");
  ScriptedProgress progress;
};

TEST_F(NormalizerTest, ScalesByThePeakIntoSixteenBitsAndDeletesTheTempFile) {
  writeSound(temp, 1, 44100, 32, {0.5f, -2.0f});
  Normalizer(temp, output, 2.0f, 16, progress);
  // 0.5 / 2.0 = 0.25 is stored as 8192, and -2.0 / 2.0 = -1 is stored as -32767, so full scale
  // here is ±32767.
  EXPECT_EQ(readStored16(output), (std::vector<int16_t>{8192, -32767}));
  EXPECT_FALSE(exists(temp));
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Performing 32-bit Normalization"});
}

TEST_F(NormalizerTest, KeepsChannelsAndRateOfTheTempFile) {
  writeSound(temp, 2, 22050, 32, {0.1f, -0.2f, 0.4f, 0.3f});
  Normalizer(temp, output, 0.4f, 24, progress);
  const Sound sound = readSound(output);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, 22050);
  EXPECT_EQ(sound.bits, 24);
  ASSERT_EQ(sound.frames(), 2);
  // Samples interleave, so frame 0 is (0.1, -0.2) and frame 1 is (0.4, 0.3); -0.2 / 0.4 = -0.5 and
  // 0.4 / 0.4 = 1.
  EXPECT_NEAR(sound.at(0, 1), -0.5f, 1e-6);
  EXPECT_NEAR(sound.at(1, 0), 1.0f, 1e-6);
}

TEST_F(NormalizerTest, ThirtyTwoBitsGiveFloatsWhosePeakIsExactlyOne) {
  writeSound(temp, 1, 44100, 32, {0.25f, -0.75f, 0.5f});
  Normalizer(temp, output, 0.75f, 32, progress);
  const Sound sound = readSound(output);
  // Format tag 3 is the WAV code for IEEE float samples.
  EXPECT_EQ(sound.formatTag, 3);
  float peak = 0;
  for (float v : sound.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_EQ(peak, 1.0f);
}

TEST_F(NormalizerTest, ZeroPeakWritesSilence) {
  writeSound(temp, 1, 44100, 32, {0.0f, 0.0f, 0.0f});
  // A zero peak must not be divided by; every sample comes out as 0.
  Normalizer(temp, output, 0.0f, 16, progress);
  EXPECT_EQ(readStored16(output), (std::vector<int16_t>{0, 0, 0}));
}

TEST_F(NormalizerTest, MissingTempFileReportsItsPath) {
  try {
    Normalizer(temp, output, 1.0f, 16, progress);
    FAIL() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to open " + temp + " . (No such file or directory)");
  }
  EXPECT_FALSE(exists(output));
}

TEST_F(NormalizerTest, OutputThatCannotBeCreatedStillDeletesTheTempFile) {
  writeSound(temp, 1, 44100, 32, {0.5f});
  const std::string unwritable = dir.file("no-such-dir/out.wav");
  // The throw comes from creating the output, yet the temp file must still be removed.
  EXPECT_THROW(Normalizer(temp, unwritable, 1.0f, 16, progress), BaseError);
  EXPECT_FALSE(exists(temp));
}

TEST_F(NormalizerTest, CancelLeavesAValidShorterOutputAndNoTempFile) {
  std::vector<float> ramp(3200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 3200.0f;
  writeSound(temp, 1, 44100, 32, ramp);
  ScriptedProgress cancelling(/*cancelAtReport=*/2, /*answerYes=*/true);
  // The object is named here, unlike in the other tests, so its cancelled flag can be read after
  // the pass.
  const Normalizer normalizer(temp, output, 1.0f, 16, cancelling);
  EXPECT_TRUE(normalizer.cancelled);
  const Sound sound = readSound(output);
  EXPECT_EQ(sound.frames(), 202);  // reports after frames 1 and 201; stopped after 201
  EXPECT_FALSE(exists(temp));
}

}  // namespace
