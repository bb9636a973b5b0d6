/*
 * Writes small WAV inputs into a temporary folder, builds a DecimateEngine on them and reads the
 * output back to check one stage at a time: bit reduction, the polarity fold, the two gains, the
 * downsample hold and the two filter cascades. frameByFrame is a reference model of the whole
 * chain run one frame at a time. The threaded test compares the engine's output on 1, 2 and 3
 * threads against that model. The cancel tests use a ScriptedProgress that cancels at a chosen
 * report, then check how many frames the shortened file holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/ButterworthFilter.h"
#include "effects/decimate/DecimateEngine.h"

namespace {

// Every run in a test reuses in.wav and out.wav in the same TempDir, so each call overwrites the
// previous files, and all runs share the one progress object.
class DecimateTest : public ::testing::Test {
 protected:
  // Runs the engine on `input` (written as 32-bit floats, mono) and returns the output.
  Sound run(const std::vector<float>& input, DecimateParams params, int rate = 44100,
            int bits = 32) {
    // params is a copy, so setting its paths here leaves the caller's params untouched and lets a
    // test reuse them across runs.
    writeSound(dir.file("in.wav"), 1, rate, bits, input);
    params.input = dir.file("in.wav");
    params.output = dir.file("out.wav");
    DecimateEngine engine(params, progress);
    return readSound(params.output);
  }

  TempDir dir;
  ScriptedProgress progress;
};

// Sample i is amplitude·sin(2π·frequency·i/rate), computed in double and stored as float; for
// example, 15000 Hz at 44100 gives about 2.94 samples per cycle.
std::vector<float> sine(int count, double frequency, int rate, float amplitude = 0.8f) {
  std::vector<float> values(count);
  for (int i = 0; i < count; ++i)
    values[i] =
        amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
  return values;
}

TEST_F(DecimateTest, AllStagesOffReEncodesTheInput) {
  const std::vector<float> input = sine(1000, 440, 44100);
  // 1000 values as stereo make 500 frames of 16-bit samples. The default params leave every stage
  // off, so only the read and write conversions touch them.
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
  // Each result follows the model in frameByFrame: scale by 2147483647, shift right then left by
  // 32−nBits. For 2 bits of 0.7: 1503238552 >> 30 is 1, << 30 is 1073741824, about 0.5. For 1.5 at
  // 16 bits, the value clamps to 2147483647 first, then 32767 << 16 = 2147418112.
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
  // Positive mode negates only negative samples and negative mode only positive ones; zero stays
  // zero either way.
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
  // Each gain is 10^(dB/10): +10 dB multiplies by 10 and −20 dB by 0.01, so 0.5·10·0.01 = 0.05.
  EXPECT_FLOAT_EQ(run({0.5f}, params).samples[0], 0.05f);
}

TEST_F(DecimateTest, DownsampleHoldsTheMeanOfEachPeriod) {
  struct Case {
    float target;
    int period;
  };
  // The period is the whole part of inputRate/target plus one, since the hold fires once the
  // counter exceeds the ratio. For 44100/22050 = 2 the period is 3, for 1.378 it is 2, for exactly
  // 1 it is 2, and for 0.919 it is 1.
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
      // For p = 3 and j = 0: i = 3 and end = 3, so the mean is of inputs 0..2, (1+2+3)/16/3 =
      // 0.125. For j = 11: i = 14 and end = 15, so indices 12..14 all fall past the input and the
      // mean is zero.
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
  // At a ratio of about 0.46 the latency is 1 and the period is 1. Each frame is its own hold,
  // shifted one frame earlier, and the flushed zero fills the end.
  EXPECT_EQ(run({0.1f, 0.2f, 0.3f}, params).samples, (std::vector<float>{0.2f, 0.3f, 0.0f}));
}

TEST_F(DecimateTest, RefusesADownsampleRateThatIsNotPositive) {
  // NaN is included along with zero and a negative rate; each must throw, and no output file may
  // be left behind.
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
  // Mode 1 is the low-pass, as the band test below shows. Energy is summed from sample 200 onward,
  // skipping the cascade's start-up transient.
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
  // Mode 0 (high-pass) at 40000 Hz gives the same samples as at 22049 Hz, and cutoffs of 0 and −5
  // Hz give the same samples as 1 Hz.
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
    // Energy is summed from sample 4410 on, past the first 100 ms at 44100, so the nine-section
    // start-up transient does not skew the ratio.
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
  // A mode of −1 must give exactly the output of default params, with both filters off.
  EXPECT_EQ(run(input, params).samples, run(input, DecimateParams{}).samples);
}

TEST_F(DecimateTest, StereoInputKeepsBothChannelsApart) {
  // Interleaved frames (0.5, −0.5) and (0.25, −0.25). Negative justify negates only the positive
  // left samples, and the right channel must not bleed into the left.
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
  // Here the ratio is 2, so the hold's latency is 2 + 1 = 3 frames, which the expected count
  // subtracts.
  params.downsample = true;
  params.targetSR = 22050.0f;
  const DecimateEngine engine(params, cancelling);
  EXPECT_TRUE(engine.cancelled);
  // Stopped after loop index 101; the first three indices were the hold's latency.
  EXPECT_EQ(readSound(params.output).frames(), 102 - 3);
}

// The whole chain frame by frame, as the stages are described: top bits,
// fold, gain 1, nine plain sections, hold of each period's mean, nine more,
// gain 2; the hold's latency skipped at the start and flushed with zeros.
std::vector<float> frameByFrame(const Sound& in, const DecimateParams& p) {
  const int channels = in.channels;
  const float ratio = static_cast<float>(in.rate) / p.targetSR;
  // The latency is also the hold's divisor, because a counter that must exceed the ratio fires
  // after exactly floor(ratio)+1 frames.
  const int64_t latency = p.downsample ? static_cast<int64_t>(ratio) + 1 : 0;
  const float g1 = static_cast<float>(std::pow(10.0, p.gain1 / 10.0));
  const float g2 = static_cast<float>(std::pow(10.0, p.gain2 / 10.0));
  using Cascade = std::vector<std::unique_ptr<ButterworthFilter>>;
  // Builds nine sections when on and none otherwise. An empty cascade makes filter return its
  // input unchanged.
  const auto cascade = [&](bool on, float cutoff, int mode) {
    Cascade sections;
    for (int k = 0; on && k < 9; ++k)
      sections.push_back(std::make_unique<ButterworthFilter>(in.rate, cutoff, mode));
    return sections;
  };
  // Each section reads the previous section's samples[0], so the order of sections matters.
  // Sections keep state, which is why each channel needs its own cascade.
  const auto filter = [](Cascade& sections, float x) {
    const float* value = &x;
    for (auto& section : sections) {
      section->processSample(value);
      value = &section->samples[0];
    }
    return *value;
  };
  // Separate cascades per channel keep the filter state of one channel apart from the other; mono
  // uses only index 0.
  Cascade pre[2] = {cascade(p.filter1, p.filterCutoff1, p.filterMode1),
                    cascade(p.filter1, p.filterCutoff1, p.filterMode1)};
  Cascade post[2] = {cascade(p.filter2, p.filterCutoff2, p.filterMode2),
                     cascade(p.filter2, p.filterCutoff2, p.filterMode2)};
  float counter = 0.0f, sum[2] = {}, hold[2] = {};
  std::vector<float> out;
  // Runs latency extra iterations on zero input and drops the first latency outputs, so the output
  // keeps exactly in.frames() frames.
  for (int64_t i = 0; i < in.frames() + latency; ++i) {
    float x[2];
    for (int c = 0; c < channels; ++c) {
      float v = i < in.frames() ? in.at(i, c) : 0.0f;
      if (p.bitReduction) {
        // The clamp bounds the value before the int32 cast. The cast truncates toward zero, and
        // the arithmetic right shift rounds negatives down, which is why −0.001 at 1 bit becomes
        // −1.
        double scaled =
            std::clamp(static_cast<double>(v) * 2147483647.0, -2147483648.0, 2147483647.0);
        const int32_t q = (static_cast<int32_t>(scaled) >> (32 - p.nBits)) << (32 - p.nBits);
        v = static_cast<float>(static_cast<double>(q) / 2147483647.0);
      }
      if (p.justify && (p.justifyMode == kJustifyPositive ? v < 0.0f : v > 0.0f)) v = -v;
      x[c] = filter(pre[c], v * g1);
    }
    if (p.downsample) {
      counter += 1.0f;
      for (int c = 0; c < channels; ++c) sum[c] += x[c];
      if (counter > ratio) {
        for (int c = 0; c < channels; ++c) {
          hold[c] = sum[c] / static_cast<float>(latency);
          sum[c] = 0.0f;
        }
        counter = 0.0f;
      }
      for (int c = 0; c < channels; ++c) x[c] = hold[c];
    }
    for (int c = 0; c < channels; ++c) {
      const float y = filter(post[c], x[c]) * g2;
      if (i >= latency) out.push_back(y);
    }
  }
  return out;
}

// Block by block on 1, 2 and 3 threads, mono and stereo, each filter path
// (none, pre, post, both at once) with the other stages: the frame-by-frame chain.
TEST_F(DecimateTest, EveryThreadCountMatchesTheFrameByFrameChain) {
  struct Case {
    const char* name;
    int channels;
    bool bits, justify, downsample, pre, post;
    int preMode, postMode;
  };
  const Case cases[] = {
      {"stages off, stereo", 2, false, false, false, false, false, 0, 0},
      {"bits, justify, gains, mono", 1, true, true, false, false, false, 0, 0},
      {"pre-filter and hold, stereo", 2, false, false, true, true, false, 1, 0},
      {"hold and post-filter, mono", 1, true, false, true, false, true, 0, 0},
      {"both filters, stereo", 2, true, true, true, true, true, 0, 1},
      {"both filters, mono", 1, false, false, false, true, true, 1, 1},
  };
  // 140000 frames at a 6000 Hz target give a ratio of 7.35 and a hold latency of 8, so several
  // holds straddle block edges.
  const int64_t frames = 140000;
  for (const Case& c : cases) {
    writeSound(dir.file("in.wav"), c.channels, 44100, 32, noise(c.channels * frames, 5, 0.7f));
    DecimateParams params;
    params.input = dir.file("in.wav");
    params.output = dir.file("out.wav");
    params.bitReduction = c.bits;
    params.nBits = 9;
    params.justify = c.justify;
    params.justifyMode = kJustifyNegative;
    params.downsample = c.downsample;
    params.targetSR = 6000.0f;
    params.filter1 = c.pre;
    params.filterMode1 = c.preMode;
    params.filterCutoff1 = 3000.0f;
    params.filter2 = c.post;
    params.filterMode2 = c.postMode;
    params.filterCutoff2 = 5000.0f;
    params.gain1 = -2.0f;
    params.gain2 = 1.5f;
    const std::vector<float> expected = frameByFrame(readSound(params.input), params);
    for (int threads : {1, 2, 3}) {
      params.options.threads = threads;
      const DecimateEngine engine(params, progress);
      EXPECT_EQ(readSound(params.output).samples, expected) << c.name << ", threads " << threads;
    }
  }
}

// A cancel keeps the frames up to the report that asked for it, on any number of threads.
TEST_F(DecimateTest, ACancelKeepsTheSameFramesForEveryThreadCount) {
  // 11025 is a quarter of 44100, so the ratio is 4 and the hold latency is 5, as the expected
  // count below assumes.
  writeSound(dir.file("in.wav"), 2, 44100, 16, noise(2 * 300000, 6, 0.5f));
  DecimateParams params;
  params.input = dir.file("in.wav");
  params.output = dir.file("out.wav");
  params.downsample = true;
  params.targetSR = 11025.0f;
  params.filter2 = true;
  for (int threads : {1, 2, 3}) {
    params.options.threads = threads;
    ScriptedProgress cancelling(/*cancelAtReport=*/7, /*answerYes=*/true);
    const DecimateEngine engine(params, cancelling);
    EXPECT_TRUE(engine.cancelled);
    // Reports after frame 1 and every 18750: stopped after frame 1 + 6 * 18750,
    // less the hold's latency of 5.
    EXPECT_EQ(readSound(params.output).frames(), 1 + 6 * 18750 + 1 - 5) << threads;
  }
}

}  // namespace
