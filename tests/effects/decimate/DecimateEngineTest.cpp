#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "effects/decimate/DecimateEngine.h"

namespace {

class DecimateTest : public ::testing::Test {
 protected:
  // Runs the engine on `input` (written as 32-bit floats, mono) and returns the output.
  Sound run(const std::vector<float>& input, DecimateParams params, int rate = 44100,
            int bits = 32) {
    writeSound(dir.file("in.wav"), 1, rate, bits, input);
    params.input = dir.file("in.wav");
    params.output = dir.file("out.wav");
    DecimateEngine engine(params, progress);
    return readSound(params.output);
  }

  TempDir dir;
  ScriptedProgress progress;
};

std::vector<float> sine(int count, double frequency, int rate, float amplitude = 0.8f) {
  std::vector<float> values(count);
  for (int i = 0; i < count; ++i)
    values[i] =
        amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
  return values;
}

TEST_F(DecimateTest, AllStagesOffReEncodesTheInput) {
  const std::vector<float> input = sine(1000, 440, 44100);
  writeSound(dir.file("in.wav"), 2, 44100, 16, input);
  DecimateParams params;
  params.input = dir.file("in.wav");
  params.output = dir.file("out.wav");
  DecimateEngine(params, progress);
  // Reading divides by 32767 and writing rounds x·32767 half away from zero,
  // so every re-encoded value comes back as itself.
  const std::vector<int16_t> in = readStored16(dir.file("in.wav"));
  const std::vector<int16_t> out = readStored16(dir.file("out.wav"));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], in[i]) << i;
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Decimating"});
}

TEST_F(DecimateTest, BitReductionKeepsTheTopBitsRoundingDown) {
  struct Case {
    int nBits;
    float in, out;
  };
  const Case cases[] = {
      {1, 0.7f, 0.0f},
      {1, 0.0f, 0.0f},
      {1, -0.001f, -1.0f},  // the most negative 32-bit value over 2147483647
      {2, 0.7f, 0.5f},
      {2, -0.3f, -0.5f},
      {8, 0.5f, static_cast<float>(1056964608.0 / 2147483647.0)},
      {32, 0.25f, static_cast<float>(536870911.0 / 2147483647.0)},
      {16, 1.5f, static_cast<float>(2147418112.0 / 2147483647.0)},  // saturates first
      {16, -1.5f, -1.0f},
  };
  for (const Case& c : cases) {
    DecimateParams params;
    params.bitReduction = true;
    params.nBits = c.nBits;
    const Sound out = run({c.in}, params);
    EXPECT_EQ(out.samples[0], c.out) << c.nBits << " bits of " << c.in;
  }
}

TEST_F(DecimateTest, JustifyFoldsToOnePolarity) {
  const std::vector<float> input = {0.5f, -0.25f, 0.0f, -0.75f};
  DecimateParams params;
  params.justify = true;
  params.justifyMode = kJustifyPositive;
  EXPECT_EQ(run(input, params).samples, (std::vector<float>{0.5f, 0.25f, 0.0f, 0.75f}));
  params.justifyMode = kJustifyNegative;
  EXPECT_EQ(run(input, params).samples, (std::vector<float>{-0.5f, -0.25f, 0.0f, -0.75f}));
}

TEST_F(DecimateTest, GainsScaleByTheirPowerRatio) {
  DecimateParams params;
  params.gain1 = 10.0f;
  params.gain2 = -20.0f;
  EXPECT_FLOAT_EQ(run({0.5f}, params).samples[0], 0.05f);
}

TEST_F(DecimateTest, DownsampleHoldsTheMeanOfEachPeriod) {
  struct Case {
    float target;
    int period;
  };
  const Case cases[] = {{22050.0f, 3}, {32000.0f, 2}, {44100.0f, 2}, {48000.0f, 1}};
  std::vector<float> input(12);
  for (int i = 0; i < 12; ++i) input[i] = static_cast<float>(i + 1) / 16.0f;
  for (const Case& c : cases) {
    DecimateParams params;
    params.downsample = true;
    params.targetSR = c.target;
    const Sound out = run(input, params);
    ASSERT_EQ(out.frames(), 12) << c.target;
    // Output frame j is the working frame of loop index j + P: the hold of the
    // last period that ended at or before it.
    const int p = c.period;
    for (int j = 0; j < 12; ++j) {
      const int i = j + p;
      const int end = (i + 1) / p * p;  // periods end after loop indices P-1, 2P-1, ...
      float sum = 0;
      for (int k = end - p; k < end; ++k) sum += k < 12 ? input[k] : 0.0f;
      EXPECT_FLOAT_EQ(out.samples[j], sum / static_cast<float>(p)) << c.target << " frame " << j;
    }
  }
}

TEST_F(DecimateTest, DownsampleAboveTheInputRateAdvancesByOneFrame) {
  DecimateParams params;
  params.downsample = true;
  params.targetSR = 96000.0f;
  EXPECT_EQ(run({0.1f, 0.2f, 0.3f}, params).samples, (std::vector<float>{0.2f, 0.3f, 0.0f}));
}

TEST_F(DecimateTest, RefusesADownsampleRateThatIsNotPositive) {
  for (float target : {0.0f, -8000.0f, std::nanf("")}) {
    DecimateParams params;
    params.downsample = true;
    params.targetSR = target;
    EXPECT_THROW(run({0.1f}, params), BaseError) << target;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav"))) << "output created for " << target;
  }
}

TEST_F(DecimateTest, LowPassAtHalfTheRatePassesTheInput) {
  const std::vector<float> input = sine(2000, 15000, 44100);
  DecimateParams params;
  params.filter1 = true;
  params.filterMode1 = 1;
  params.filterCutoff1 = 22050.0f;
  params.filter2 = true;
  params.filterMode2 = 1;
  params.filterCutoff2 = 30000.0f;  // pulled down to 22049 Hz: a real filter
  const Sound out = run(input, params);
  // Nine sections at 22049 Hz barely touch 15 kHz; nothing blows up.
  double energyIn = 0, energyOut = 0;
  for (int i = 200; i < 2000; ++i) {
    energyIn += input[i] * input[i];
    energyOut += out.samples[i] * out.samples[i];
  }
  EXPECT_NEAR(energyOut / energyIn, 1.0, 0.05);
}

TEST_F(DecimateTest, CutoffsAreLimitedToTheHalfRateAndOneHertz) {
  const std::vector<float> input = sine(3000, 3000, 44100);
  auto filtered = [&](float cutoff, int mode) {
    DecimateParams params;
    params.filter1 = true;
    params.filterMode1 = mode;
    params.filterCutoff1 = cutoff;
    return run(input, params).samples;
  };
  EXPECT_EQ(filtered(40000.0f, 0), filtered(22049.0f, 0));
  EXPECT_EQ(filtered(0.0f, 0), filtered(1.0f, 0));
  EXPECT_EQ(filtered(-5.0f, 1), filtered(1.0f, 1));
}

TEST_F(DecimateTest, PreFilterCascadeSeparatesLowAndHighBands) {
  // A 100 Hz + 10 kHz mix: nine low-pass sections at 1 kHz keep the first,
  // nine high-pass sections at 1 kHz keep the second.
  std::vector<float> input(8820);
  const std::vector<float> low = sine(8820, 100, 44100, 0.4f);
  const std::vector<float> high = sine(8820, 10000, 44100, 0.4f);
  for (size_t i = 0; i < input.size(); ++i) input[i] = low[i] + high[i];
  auto energyRatio = [&](int mode, const std::vector<float>& expected) {
    DecimateParams params;
    params.filter1 = true;
    params.filterMode1 = mode;
    params.filterCutoff1 = 1000.0f;
    const Sound out = run(input, params);
    double energy = 0;
    for (size_t i = 4410; i < input.size(); ++i) {
      energy += static_cast<double>(out.samples[i]) * out.samples[i];
    }
    double expectedEnergy = 0;
    for (size_t i = 4410; i < input.size(); ++i) expectedEnergy += expected[i] * expected[i];
    return energy / expectedEnergy;
  };
  EXPECT_NEAR(energyRatio(1, low), 1.0, 0.02);
  EXPECT_NEAR(energyRatio(0, high), 1.0, 0.02);
}

TEST_F(DecimateTest, UnknownFilterModeLeavesTheFilterOff) {
  const std::vector<float> input = sine(500, 440, 44100);
  DecimateParams params;
  params.filter1 = true;
  params.filterMode1 = -1;
  EXPECT_EQ(run(input, params).samples, run(input, DecimateParams{}).samples);
}

TEST_F(DecimateTest, StereoInputKeepsBothChannelsApart) {
  writeSound(dir.file("in.wav"), 2, 44100, 32, {0.5f, -0.5f, 0.25f, -0.25f});
  DecimateParams params;
  params.input = dir.file("in.wav");
  params.output = dir.file("out.wav");
  params.justify = true;
  params.justifyMode = kJustifyNegative;
  DecimateEngine(params, progress);
  const Sound out = readSound(params.output);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.samples, (std::vector<float>{-0.5f, -0.5f, -0.25f, -0.25f}));
}

TEST_F(DecimateTest, CancelLeavesAWellFormedShorterFile) {
  ScriptedProgress cancelling(/*cancelAtReport=*/2, /*answerYes=*/true);
  writeSound(dir.file("in.wav"), 1, 44100, 16, std::vector<float>(1600, 0.25f));
  DecimateParams params;
  params.input = dir.file("in.wav");
  params.output = dir.file("out.wav");
  params.downsample = true;
  params.targetSR = 22050.0f;
  const DecimateEngine engine(params, cancelling);
  EXPECT_TRUE(engine.cancelled);
  // Stopped after loop index 101; the first three indices were the hold's latency.
  EXPECT_EQ(readSound(params.output).frames(), 102 - 3);
}

}  // namespace
