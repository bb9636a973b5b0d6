/*
 * Tests EqMatcherEngine, and the static gate and toGains helpers it exposes, against references
 * written out plainly in the test. naiveMeanPower measures the mean power per bin by direct DFT,
 * and filteredReference runs one channel through a fresh SpectralFrame with a given gain curve.
 * Each test writes 32-bit model and input files through the fixture, builds an engine, then checks
 * its measured input powers (inputLeft, inputRight), its gain curves (modelLeft, modelRight), its
 * peak and the file it wrote. Later tests cover cancelling in each pass, refusing bad parameters,
 * and analyseEqMatch producing a kept curve that a second engine constructor applies without the
 * model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"
#include "dsp/SpectralSmear.h"
#include "effects/eqmatcher/EqMatcherEngine.h"

namespace {

// Every generated file is written at this rate, and curves are checked against it.
constexpr int kRate = 44100;

// Interleaved frames of a sum of sines (cycles per sample, amplitude) and
// seeded noise, one recipe per channel.
struct Recipe {
  std::vector<std::pair<double, float>> sines;
  float noise = 0.0f;
  unsigned seed = 1;
};

std::vector<float> make(int64_t frames, const std::vector<Recipe>& channels) {
  const int count = static_cast<int>(channels.size());
  std::vector<float> samples(frames * count);
  for (int c = 0; c < count; ++c) {
    // Each channel owns a generator seeded from its recipe, so its noise does not depend on how
    // many channels come before it.
    std::mt19937 generator(channels[c].seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int64_t i = 0; i < frames; ++i) {
      double v = 0;
      for (const auto& [cycles, amplitude] : channels[c].sines)
        v += amplitude * std::sin(2 * std::numbers::pi * cycles * static_cast<double>(i));
      // Channel c of frame i sits at i × count + c, the interleaved layout writeSound is handed.
      samples[i * count + c] = static_cast<float>(v) + channels[c].noise * uniform(generator);
    }
  }
  return samples;
}

// Mean power per bin of the spectra a frame forms over a pass of T samples (T
// the smallest multiple of N above the length), by direct DFT of the windowed
// last N samples, zeros before the start.
std::vector<double> naiveMeanPower(const Sound& in, int channel, int n, int window, int overlap) {
  const FunctionTable w(window, n, n, 1, 1);
  // For example, N 64 with overlap 3 gives a hop of 16.
  const int hop = n / (overlap + 1);
  // Strictly above the length: 1000 frames at N 512 give 1024, and exactly 512 frames also give
  // 1024.
  const int64_t t = (in.frames() / n + 1) * n;
  std::vector<double> sums(n / 2 + 1, 0.0);
  int spectra = 0;
  // One spectrum per hop, the last ending at T; 1000 frames at N 64 and hop 16 give T 1024 and 64
  // spectra.
  for (int64_t calls = hop; calls <= t; calls += hop) {
    for (int k = 0; k <= n / 2; ++k) {
      std::complex<double> x = 0;
      for (int j = 0; j < n; ++j) {
        // The window covers the N samples that end just before calls; indices before 0 or past the
        // end read as zero.
        const int64_t s = calls - n + j;
        const double v = s >= 0 && s < in.frames() ? in.at(s, channel) : 0.0;
        x += w.data()[j] * v * std::polar(1.0, 2 * std::numbers::pi * k * j / n);
      }
      // The coefficient is scaled by 1/N before its squared magnitude is taken.
      sums[k] += std::norm(x / static_cast<double>(n));
    }
    ++spectra;
  }
  // Turns the sums into a mean over all spectra taken.
  for (double& v : sums) v /= spectra;
  return sums;
}

// The output pass written out plainly: one input channel through a fresh
// frame, each spectrum scaled by the gains (DC, Nyquist, then each bin's real
// and imaginary part), the first N / overlap samples dropped.
std::vector<float> filteredReference(const Sound& in, int channel, const std::vector<double>& gains,
                                     int n, int window, int overlap) {
  SpectralFrame frame(n, window, overlap, 100, kRate);
  const int64_t t = (in.frames() / n + 1) * n;
  // For example, N 128 with overlap 4 skips 32 samples.
  const int skip = n / overlap;
  std::vector<float> out;
  // t + 2N − skip pushes, less the skip dropped at the start, leaves T + 2N − 2·skip samples. For
  // 900 frames at N 128 and overlap 4 that is 1024 + 256 − 64 = 1216.
  for (int64_t k = 0; k < t + 2 * n - skip; ++k) {
    const float x = k < in.frames() ? in.at(k, channel) : 0.0f;
    // A true return means a spectrum is ready in frame.frame, which holds DC at index 0, Nyquist
    // at index 1, then a real and imaginary pair for each bin.
    if (frame.pushSample(&x)) {
      float* f = frame.frame;
      f[0] = static_cast<float>(f[0] * gains[0]);
      f[1] = static_cast<float>(f[1] * gains[n / 2]);
      for (int b = 1; b < n / 2; ++b) {
        f[2 * b] = static_cast<float>(f[2 * b] * gains[b]);
        f[2 * b + 1] = static_cast<float>(f[2 * b + 1] * gains[b]);
      }
    }
    // A sample is popped after every push, whether or not a spectrum was ready.
    frame.popSample();
    // The first N / overlap samples are dropped, as the engine drops them.
    if (k >= skip) out.push_back(frame.samples[0]);
  }
  return out;
}

std::vector<float> channelOf(const Sound& sound, int channel) {
  std::vector<float> values;
  for (int64_t i = 0; i < sound.frames(); ++i) values.push_back(sound.at(i, channel));
  return values;
}

class EqMatcherTest : public ::testing::Test {
 protected:
  // Writes the model and input as 32-bit floats, which read back exactly.
  EqMatcherParams files(int64_t modelFrames, const std::vector<Recipe>& model, int64_t inputFrames,
                        const std::vector<Recipe>& input) {
    writeSound(dir.file("model.wav"), static_cast<int>(model.size()), kRate, 32,
               make(modelFrames, model));
    writeSound(dir.file("input.wav"), static_cast<int>(input.size()), kRate, 32,
               make(inputFrames, input));
    EqMatcherParams params;
    params.model = dir.file("model.wav");
    params.input = dir.file("input.wav");
    params.output = dir.file("out.wav");
    params.temp = dir.file("temp.wav");
    return params;
  }
  // The file the engine writes: the temp file, as 32-bit floats, when normalizing.
  static const std::string& written(const EqMatcherParams& params) {
    return params.normalize ? params.temp : params.output;
  }

  TempDir dir;
  ScriptedProgress progress;
};

// Bright sits at higher frequencies than Dark, and Mixed spans both, so their ratios are far from
// flat; the distinct seeds keep the noise of each recipe different.
const Recipe kBright{{{0.11, 0.3f}, {0.37, 0.2f}}, 0.05f, 3};
const Recipe kDark{{{0.02, 0.5f}, {0.06, 0.1f}}, 0.02f, 4};
const Recipe kMixed{{{0.05, 0.4f}, {0.23, 0.3f}}, 0.1f, 5};

TEST_F(EqMatcherTest, OutputHoldsTPlusTwoNMinusTwiceTheSkip) {
  struct Case {
    int64_t frames;
    int n, overlap;
    int64_t expected;
  };
  // Worked example for the second case: 1000 frames at N 512 give T 1024; the skip is 512 / 4 =
  // 128, so 1024 + 1024 − 256 = 1792. In the last case 100 frames at N 8 give T 104 and a skip of
  // 8 / 1000 = 0, so 104 + 16 = 120.
  const Case cases[] = {
      {1000, 512, 1, 1024},  // lines up with the input: T frames
      {1000, 512, 4, 1792},  // 1024 + 1024 - 2 * 128
      {512, 512, 1, 1024},   // exactly N frames run as 2N
      {1, 64, 2, 128},       // one frame still makes one pass of N
      {100, 8, 1000, 120},   // overlap above N: hop 0 and nothing skipped
  };
  for (const Case& c : cases) {
    // The model's length has no effect on the output length; only the input's frames and N matter.
    EqMatcherParams params = files(300, {kBright}, c.frames, {kDark});
    params.frameSize = c.n;
    params.overlap = c.overlap;
    const EqMatcherEngine engine(params, progress);
    EXPECT_TRUE(engine.outputCreated);
    EXPECT_FALSE(engine.cancelled);
    EXPECT_EQ(readSound(written(params)).frames(), c.expected)
        << c.frames << " frames, N " << c.n << ", overlap " << c.overlap;
  }
}

TEST_F(EqMatcherTest, MeasuresTheMeanPowerOfEachChannel) {
  EqMatcherParams params = files(900, {kMixed, kDark}, 1000, {kBright, kMixed});
  params.frameSize = 64;
  params.overlap = 3;
  // With no smear the engine's powers can be compared directly with the unsmeared naive ones.
  params.smearPercent = 0;
  params.windowCode = FunctionTable::kBlackman;
  const EqMatcherEngine engine(params, progress);
  const Sound model = readSound(params.model);
  const Sound input = readSound(params.input);
  for (int c = 0; c < 2; ++c) {
    // The reference is given the same N, window and overlap as the engine.
    const std::vector<double> inputPower = naiveMeanPower(input, c, 64, params.windowCode, 3);
    const std::vector<double> modelPower = naiveMeanPower(model, c, 64, params.windowCode, 3);
    const std::vector<double>& measured = c == 0 ? engine.inputLeft : engine.inputRight;
    // Strength 100 % and 0 dB leave the plain ratio, so gain × input power is the model's.
    const std::vector<double>& gains = c == 0 ? engine.modelLeft : engine.modelRight;
    for (int k = 0; k <= 32; ++k) {
      // A relative tolerance of 2e-4 on the power and 4e-4 on gain × power allows for float
      // rounding in the engine's transform.
      EXPECT_NEAR(measured[k], inputPower[k], inputPower[k] * 2e-4)
          << "channel " << c << " bin " << k;
      EXPECT_NEAR(gains[k] * measured[k], modelPower[k], modelPower[k] * 4e-4)
          << "channel " << c << " bin " << k;
    }
  }
}

TEST_F(EqMatcherTest, SmearsBothSpectraBeforeTheRatio) {
  EqMatcherParams params = files(1000, {kDark}, 1000, {kBright});
  params.frameSize = 64;
  params.overlap = 1;
  params.smearPercent = 80;
  const EqMatcherEngine engine(params, progress);
  std::vector<double> input = naiveMeanPower(readSound(params.input), 0, 64, params.windowCode, 1);
  std::vector<double> model = naiveMeanPower(readSound(params.model), 0, 64, params.windowCode, 1);
  // Both naive spectra are smeared with 0.8, matching smearPercent 80 and passed the top bin index
  // 32; the expected gain is then smeared model over smeared input, so the ratio must come after
  // the smear.
  smearSpectrum(input.data(), 32, 0.8f);
  smearSpectrum(model.data(), 32, 0.8f);
  for (int k = 0; k <= 32; ++k) {
    EXPECT_NEAR(engine.inputLeft[k], input[k], input[k] * 2e-4) << k;
    EXPECT_NEAR(engine.modelLeft[k], model[k] / input[k], model[k] / input[k] * 4e-4) << k;
  }
}

TEST_F(EqMatcherTest, StrengthBlendsThePowerRatioWithTheFlatGain) {
  struct Case {
    float strengthPercent, gainDb;
  };
  const Case cases[] = {
      {0.0f, 6.0f}, {0.0f, -30.0f}, {100.0f, 0.0f}, {100.0f, 3.0f}, {40.0f, -2.5f}};
  EqMatcherParams base = files(800, {kBright}, 700, {kDark});
  base.frameSize = 128;
  base.smearPercent = 50;
  base.strengthPercent = 100.0f;
  // Strength 100 % and 0 dB give the plain power ratio, the reference every other case is built
  // from.
  const EqMatcherEngine plain(base, progress);  // the bare ratio, for reference
  for (const Case& c : cases) {
    EqMatcherParams params = base;
    params.strengthPercent = c.strengthPercent;
    params.gainDb = c.gainDb;
    const EqMatcherEngine engine(params, progress);
    // The dB figure is taken as a power ratio (10^(dB/10)) and rounded to a float; for example
    // −2.5 dB gives about 0.562.
    const double gain = static_cast<float>(std::pow(10.0, c.gainDb / 10.0));
    const double strength = c.strengthPercent / 100.0f;
    for (int k = 0; k <= 64; ++k) {
      // A zero input bin would fall into the zero-gain rule instead of the blend, so every bin
      // here must have power.
      ASSERT_NE(engine.inputLeft[k], 0.0);
      // Worked example: 40 % and a ratio of 3 give ((3 − 1) × 0.4 + 1) × gain = 1.8 × gain.
      const double expected = ((plain.modelLeft[k] - 1.0) * strength + 1.0) * gain;
      if (c.strengthPercent == 0.0f) {
        // At zero strength the gain is compared exactly: the ratio has no effect on it at all.
        EXPECT_EQ(engine.modelLeft[k], gain) << k;  // the model does not count at all
      } else {
        EXPECT_NEAR(engine.modelLeft[k], expected, std::abs(expected) * 1e-12) << k;
      }
    }
  }
}

// A stereo file whose right channel is the left at -119.5 dB: the gate's
// reference is the stronger channel's top bin, so -119 clears the whole right
// channel while -120, being off, leaves even its weakest bins alone.
TEST_F(EqMatcherTest, GatesAtMinus120AndMinus119) {
  // An amplitude factor of 10^(−119.5/20) puts the right channel's power 119.5 dB under the
  // left's.
  const float quiet = static_cast<float>(std::pow(10.0, -119.5 / 20.0));
  std::vector<float> stereo = make(3000, {kMixed, kMixed});
  // The odd interleaved indices are the right channel.
  for (size_t i = 1; i < stereo.size(); i += 2) stereo[i] *= quiet;
  writeSound(dir.file("stereo.wav"), 2, kRate, 32, stereo);
  writeSound(dir.file("flat.wav"), 2, kRate, 32, make(3000, {kMixed, kMixed}));
  struct Case {
    const char* gated;
    bool modelIsQuiet;
  };
  // The same quiet stereo file is used once as the input and once as the model, with the other
  // role played by an unscaled copy.
  for (const Case& c : {Case{"source", false}, Case{"model", true}}) {
    EqMatcherParams params;
    params.model = dir.file(c.modelIsQuiet ? "stereo.wav" : "flat.wav");
    params.input = dir.file(c.modelIsQuiet ? "flat.wav" : "stereo.wav");
    params.temp = dir.file("temp.wav");
    params.frameSize = 64;
    // A reference to whichever gate matches the quiet file's role, so the same lines set it to
    // −120 and then −119.
    int& gate = c.modelIsQuiet ? params.modelGateDb : params.sourceGateDb;
    gate = -120;
    const EqMatcherEngine off(params, progress);
    const Sound outOff = readSound(written(params));
    gate = -119;
    const EqMatcherEngine on(params, progress);
    const Sound outOn = readSound(written(params));
    const std::vector<double>& quietOff = c.modelIsQuiet ? off.modelRight : off.inputRight;
    for (int k = 0; k <= 32; ++k) {
      EXPECT_GT(quietOff[k], 0.0) << c.gated << " bin " << k;  // -120: nothing gated
      // Gating the quiet channel must leave the loud channel's gains exactly as they were.
      EXPECT_EQ(on.modelLeft[k], off.modelLeft[k]) << c.gated << " bin " << k;
      EXPECT_EQ(on.modelRight[k], 0.0) << c.gated << " bin " << k;
    }
    EXPECT_EQ(channelOf(outOn, 0), channelOf(outOff, 0)) << c.gated;
    // The right gains are all zero, so every filtered right sample comes out exactly zero.
    for (float v : channelOf(outOn, 1)) ASSERT_EQ(v, 0.0f) << c.gated;
  }
}

TEST_F(EqMatcherTest, GatesOfZero) {
  EqMatcherParams params = files(600, {kBright, kDark}, 600, {kMixed});
  params.frameSize = 64;
  params.strengthPercent = 25.0f;

  // Every input bin cleared: every gain 0, a silent output.
  params.sourceGateDb = 0;
  const EqMatcherEngine silent(params, progress);
  for (int k = 0; k <= 32; ++k) {
    EXPECT_EQ(silent.modelLeft[k], 0.0) << k;
    EXPECT_EQ(silent.modelRight[k], 0.0) << k;
  }
  const Sound out = readSound(written(params));
  EXPECT_EQ(out.channels, 2);
  for (float v : out.samples) ASSERT_EQ(v, 0.0f);
  // A silent output has a peak of zero.
  EXPECT_EQ(silent.peak, 0.0f);

  // Every model bin cleared: (1 - strength) × gain wherever the input has power.
  params.sourceGateDb = -120;
  params.modelGateDb = 0;
  const EqMatcherEngine flat(params, progress);
  for (int k = 0; k <= 32; ++k) {
    ASSERT_NE(flat.inputLeft[k], 0.0);
    // A cleared model gives a ratio of 0, so the blend is ((0 − 1) × 0.25 + 1) × 1 = 0.75 with 25
    // % strength and 0 dB.
    EXPECT_EQ(flat.modelLeft[k], 0.75) << k;
    EXPECT_EQ(flat.modelRight[k], 0.75) << k;
  }
}

TEST_F(EqMatcherTest, StaticGateLevelsAgainstTheStrongestBin) {
  // Bins at known levels under a strongest bin of 0.25 (exact in a float).
  const double levels[] = {0.0, -50.5, -118.5, -119.5, -125.0};
  struct Case {
    int gateDb;
    std::vector<bool> kept;  // per level, then the zero bin
  };
  // A bin is kept only when its level lies strictly above the gate: −119 keeps −118.5 but clears
  // −119.5, and a gate of 0 clears the 0 dB bin itself.
  const Case cases[] = {
      {-119, {true, true, true, false, false, false}},
      {-50, {true, false, false, false, false, false}},
      {0, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<double> p;
    for (double level : levels) p.push_back(0.25 * std::pow(10.0, level / 10.0));
    p.push_back(0.0);
    const std::vector<double> before = p;
    // The third argument is the index of the last bin, size − 1, and the null right pointer marks
    // a mono spectrum.
    EqMatcherEngine::gate(p.data(), nullptr, static_cast<int>(p.size()) - 1, c.gateDb);
    for (size_t k = 0; k < p.size(); ++k) {
      EXPECT_EQ(p[k], c.kept[k] ? before[k] : 0.0) << "gate " << c.gateDb << " bin " << k;
    }
  }
}

TEST_F(EqMatcherTest, StaticGateOfZeroClearsAStrongestBinAFloatCannotHold) {
  // As a double the strongest bin lies a hair above its float reference; its
  // level is still exactly 0 because it is rounded to a float first.
  std::vector<double> left = {static_cast<double>(0.1f) + 1e-12, 0.01};
  EqMatcherEngine::gate(left.data(), nullptr, 1, 0);
  EXPECT_EQ(left, (std::vector<double>{0.0, 0.0}));
}

TEST_F(EqMatcherTest, StaticGateOfAStereoFileUsesBothChannelsStrongestBin) {
  std::vector<double> left = {1.0, 0.5};
  // The reference is the left's 1.0, the strongest bin of either channel; a −119 gate therefore
  // clears the −127 dB bin and keeps the −117 dB one.
  std::vector<double> right = {1e-13, 2e-12};  // -127 and -117 dB under the left's peak
  EqMatcherEngine::gate(left.data(), right.data(), 1, -119);
  EXPECT_EQ(left, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(right, (std::vector<double>{0.0, 2e-12}));
}

TEST_F(EqMatcherTest, StaticGainsAreZeroWhereTheInputHasNoPower) {
  std::vector<double> model = {4.0, 4.0, 0.0, 1.0};
  const std::vector<double> input = {2.0, 0.0, 3.0, 0.5};
  // Strength 0.5 and a linear gain of 10. Bin 0 has a ratio of 2, giving ((2 − 1) × 0.5 + 1) × 10
  // = 15. Bin 1 has no input power, giving 0. Bin 2 has a ratio of 0, giving (−0.5 + 1) × 10 = 5.
  EqMatcherEngine::toGains(model.data(), input.data(), 3, 0.5f, 10.0f);
  EXPECT_EQ(model, (std::vector<double>{15.0, 0.0, 5.0, 15.0}));
}

// Each combination of mono and stereo files: the output channels, and every
// output channel equal to the plain filter pass of its input channel by its
// gain curve.
TEST_F(EqMatcherTest, MonoAndStereoCombinations) {
  struct Case {
    std::vector<Recipe> model, input;
    int outputChannels;
  };
  const Case cases[] = {
      {{kBright}, {kDark}, 1},
      {{kBright, kDark}, {kMixed}, 2},  // the mono input feeds both channels
      {{kDark}, {kBright, kMixed}, 2},  // the model's one curve serves both
      {{kBright, kDark}, {kDark, kMixed}, 2},
  };
  for (const Case& c : cases) {
    // The model and input lengths differ, so the output length depends on the input alone.
    EqMatcherParams params = files(700, c.model, 900, c.input);
    params.frameSize = 128;
    params.overlap = 4;
    params.smearPercent = 30;
    params.strengthPercent = 70.0f;
    params.gainDb = 3.0f;
    const EqMatcherEngine engine(params, progress);
    const Sound input = readSound(params.input);
    const Sound out = readSound(written(params));
    const std::string label = std::to_string(c.model.size()) + "x" + std::to_string(c.input.size());
    ASSERT_EQ(out.channels, c.outputChannels) << label;
    EXPECT_EQ(out.bits, 32) << label;
    for (int ch = 0; ch < c.outputChannels; ++ch) {
      const std::vector<double>& gains = ch == 0 ? engine.modelLeft : engine.modelRight;
      // Exact equality with the plain pass; a mono input is read from channel 0 for both output
      // channels.
      EXPECT_EQ(channelOf(out, ch), filteredReference(input, input.channels == 2 ? ch : 0, gains,
                                                      128, params.windowCode, 4))
          << label << " channel " << ch;
    }
    if (c.model.size() == 2 && c.input.size() == 1) {
      // The mono input is measured once and serves as the power of both channels.
      EXPECT_EQ(engine.inputRight, engine.inputLeft) << label;
    }
    if (c.model.size() == 1 && c.input.size() == 2) {
      // Both channels aim at the same model power: gain × input power agrees.
      EqMatcherParams bare = params;
      bare.strengthPercent = 100.0f;
      bare.gainDb = 0.0f;
      const EqMatcherEngine ratio(bare, progress);
      for (int k = 0; k <= 64; ++k) {
        const double left = ratio.modelLeft[k] * ratio.inputLeft[k];
        EXPECT_NEAR(ratio.modelRight[k] * ratio.inputRight[k], left, left * 1e-12) << k;
      }
    }
  }
}

TEST_F(EqMatcherTest, AModelEqualToTheInputLeavesAnUntouchedPass) {
  // The 10-frame model written here is never used, because the model is then pointed at the input
  // file.
  EqMatcherParams params = files(10, {kDark}, 2000, {kMixed, kBright});
  params.model = params.input;
  params.smearPercent = 80;
  const EqMatcherEngine engine(params, progress);
  // 257 bins, 512 / 2 + 1, since this test relies on the default frame size of 512 and overlap of
  // 4 that the reference is given.
  const std::vector<double> unity(257, 1.0);
  const Sound input = readSound(params.input);
  const Sound out = readSound(written(params));
  // Identical files smear to identical spectra, so every ratio is exactly 1.
  for (int k = 0; k <= 256; ++k) EXPECT_EQ(engine.modelLeft[k], 1.0) << k;
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(channelOf(out, ch), filteredReference(input, ch, unity, 512, params.windowCode, 4));
  }
  EXPECT_EQ(progress.statuses,
            (std::vector<std::string>{"Analyzing Model File", "Analyzing Input File",
                                      "Writing Output File"}));
}

TEST_F(EqMatcherTest, PeakIsTheLargestOutputMagnitudeOnlyForFloatOutput) {
  EqMatcherParams params = files(1500, {kBright}, 1500, {kDark, kMixed});
  params.frameSize = 256;
  // 20 dB lifts the float output above 1.0, and the peak must match the largest magnitude in the
  // file exactly.
  params.gainDb = 20.0f;  // beyond full scale: nothing is clipped in float
  const EqMatcherEngine engine(params, progress);
  const Sound out = readSound(written(params));
  float largest = 0.0f;
  for (float v : out.samples) largest = std::max(largest, std::fabs(v));
  EXPECT_GT(largest, 1.0f);
  EXPECT_EQ(engine.peak, largest);
  EXPECT_EQ(engine.inputBits, 32);

  // Integer output at the input's depth, no peak.
  writeSound(dir.file("input16.wav"), 2, 22050, 16, make(1500, {kDark, kMixed}));
  params.input = dir.file("input16.wav");
  params.gainDb = 0.0f;
  // Without normalization the engine writes the output directly.
  params.normalize = false;
  const EqMatcherEngine direct(params, progress);
  const Sound out16 = readSound(written(params));
  EXPECT_EQ(out16.bits, 16);
  EXPECT_EQ(out16.rate, 22050);
  // With integer output no peak is recorded, and it stays at zero.
  EXPECT_EQ(direct.peak, 0.0f);
  EXPECT_EQ(direct.inputBits, 16);
}

TEST_F(EqMatcherTest, CancelInAnAnalysisPassCreatesNoOutput) {
  const std::vector<std::string> model = {"Analyzing Model File"};
  const std::vector<std::string> both = {"Analyzing Model File", "Analyzing Input File"};
  for (const auto& statuses : {model, both}) {
    EqMatcherParams params = files(5000, {kBright}, 5000, {kDark});
    // Cancels during the last status in the list, so the statuses end at the pass that was
    // stopped.
    CancelDuring cancel(statuses.back());
    const EqMatcherEngine engine(params, cancel);
    EXPECT_TRUE(engine.cancelled);
    EXPECT_FALSE(engine.outputCreated);
    EXPECT_EQ(cancel.statuses, statuses);
    // A cancel before the output pass leaves no file at all, rather than an empty one.
    EXPECT_FALSE(std::filesystem::exists(written(params))) << statuses.back();
    EXPECT_EQ(engine.peak, 0.0f);
  }
}

TEST_F(EqMatcherTest, CancelInTheOutputPassFinishesAShorterFile) {
  EqMatcherParams params = files(5000, {kBright}, 20000, {kDark, kMixed});
  // Cancels at the third report of the output pass, after some frames have been written, so the
  // file exists but is shorter.
  CancelDuring cancel("Writing Output File", 3);
  const EqMatcherEngine engine(params, cancel);
  EXPECT_TRUE(engine.cancelled);
  EXPECT_TRUE(engine.outputCreated);
  const Sound out = readSound(written(params));
  EXPECT_EQ(out.channels, 2);
  EXPECT_GT(out.frames(), 0);
  EXPECT_LT(out.frames(), 20000);
}

TEST_F(EqMatcherTest, CancelBeforeTheFirstOutputFrameCreatesNoOutput) {
  // The first report comes after frame 1, before the first N / overlap are skipped.
  EqMatcherParams params = files(5000, {kBright}, 20000, {kDark});
  CancelDuring cancel("Writing Output File");
  const EqMatcherEngine engine(params, cancel);
  EXPECT_TRUE(engine.cancelled);
  EXPECT_FALSE(engine.outputCreated);
  EXPECT_FALSE(std::filesystem::exists(written(params)));
}

TEST_F(EqMatcherTest, ConfirmingNoCarriesOn) {
  EqMatcherParams params = files(3000, {kBright}, 3000, {kDark});
  // This progress asks about cancelling at its third report and answers no, so the run goes on to
  // the end.
  ScriptedProgress refusing(3, false);
  const EqMatcherEngine engine(params, refusing);
  EXPECT_FALSE(engine.cancelled);
  EXPECT_EQ(refusing.questions, std::vector<std::string>{"Are you sure you want to Cancel?"});
  // 3000 frames at the default N 512 give T 3072 and a skip of 512 / 4 = 128, so the full 3072 +
  // 1024 − 256 frames are written.
  EXPECT_EQ(readSound(written(params)).frames(), 3072 + 1024 - 256);
}

TEST_F(EqMatcherTest, RefusesBeforeCreatingTheOutput) {
  EqMatcherParams params = files(100, {kBright}, 100, {kDark});
  // Overlap 0 is checked before any file is opened.
  params.overlap = 0;
  try {
    EqMatcherEngine(params, progress);
    FAIL() << "overlap 0 accepted";
  } catch (const BaseError& error) {
    EXPECT_STREQ(error.what(), "The overlap must be at least 1.");
  }
  params.overlap = 4;
  params.input = dir.file("missing.wav");
  try {
    EqMatcherEngine(params, progress);
    FAIL() << "missing input accepted";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to open " + params.input + " . (No such file or directory)");
  }
  // Neither refusal leaves the file the engine would have written.
  EXPECT_FALSE(std::filesystem::exists(written(params)));
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file, read as raw bytes, for byte-for-byte comparison.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(EqMatcherTest, AKeptAnalysisWritesWhatTheWholeRunWrites) {
  struct Case {
    const char* label;
    std::vector<Recipe> model, input;
    bool normalize;
  };
  const Case cases[] = {
      {"mono", {kBright}, {kDark}, true},
      {"stereo model, mono input", {kBright, kMixed}, {kDark}, false},
      {"mono model, stereo input", {kBright}, {kDark, kMixed}, true},
  };
  for (const Case& c : cases) {
    EqMatcherParams params = files(2500, c.model, 3100, c.input);
    params.frameSize = 256;
    params.smearPercent = 60;
    params.gainDb = -2.0f;
    params.normalize = c.normalize;
    const EqMatcherEngine whole(params, progress);
    const std::string expected = bytesOf(written(params));
    // Removed so that the kept run's file is written fresh, not compared against the one left
    // over.
    std::filesystem::remove(written(params));

    ScriptedProgress analysing;
    const std::optional<EqMatcherCurve> curve = analyseEqMatch(params, analysing);
    ASSERT_TRUE(curve) << c.label;
    EXPECT_EQ(analysing.statuses,
              (std::vector<std::string>{"Analyzing Model File", "Analyzing Input File"}));
    EXPECT_EQ(curve->frameSize, 256);
    EXPECT_EQ(curve->sampleRate, kRate);
    EXPECT_EQ(curve->inputStereo, c.input.size() == 2) << c.label;
    // A curve holds one gain and one power vector per output channel, which is the larger of the
    // two channel counts.
    const size_t channels = std::max(c.model.size(), c.input.size());
    ASSERT_EQ(curve->gains.size(), channels) << c.label;
    ASSERT_EQ(curve->inputPowers.size(), channels) << c.label;
    for (size_t ch = 0; ch < channels; ++ch) {
      EXPECT_EQ(curve->gains[ch], ch == 0 ? whole.modelLeft : whole.modelRight) << c.label;
      EXPECT_EQ(curve->inputPowers[ch], ch == 0 ? whole.inputLeft : whole.inputRight) << c.label;
    }

    // The model is not read again: it may even be gone.
    std::filesystem::remove(params.model);
    ScriptedProgress applying;
    const EqMatcherEngine kept(params, *curve, applying);
    EXPECT_EQ(applying.statuses, std::vector<std::string>{"Writing Output File"});
    EXPECT_EQ(kept.peak, whole.peak) << c.label;
    EXPECT_EQ(kept.modelLeft, whole.modelLeft) << c.label;
    EXPECT_EQ(bytesOf(written(params)), expected) << c.label;
  }
}

TEST_F(EqMatcherTest, AKeptAnalysisFiltersAStretchOfTheInput) {
  EqMatcherParams params = files(2000, {kBright}, 6000, {kDark, kMixed});
  params.frameSize = 128;
  params.overlap = 2;
  const std::optional<EqMatcherCurve> curve = analyseEqMatch(params, progress);
  ASSERT_TRUE(curve);
  const Sound input = readSound(params.input);
  // Interleaved stereo frames 1500 to 2500, so sample indices 3000 to 5000.
  std::vector<float> stretch(input.samples.begin() + 2 * 1500, input.samples.begin() + 2 * 2500);
  writeSound(dir.file("stretch.wav"), 2, kRate, 32, stretch);
  params.input = dir.file("stretch.wav");
  params.normalize = false;
  // The curve was measured on the whole input, yet it is applied unchanged to the stretch.
  const EqMatcherEngine engine(params, *curve, progress);
  const Sound out = readSound(params.output);
  const Sound in = readSound(params.input);
  for (int ch = 0; ch < 2; ++ch) {
    // The expected output is the plain pass of the stretch, using the curve's gains for each
    // channel.
    EXPECT_EQ(channelOf(out, ch),
              filteredReference(in, ch, curve->gains[ch], 128, params.windowCode, 2))
        << ch;
  }
}

TEST_F(EqMatcherTest, AKeptAnalysisRefusesAFileAtAnotherRate) {
  EqMatcherParams params = files(2000, {kBright}, 3000, {kDark});
  params.frameSize = 128;
  const std::optional<EqMatcherCurve> curve = analyseEqMatch(params, progress);
  ASSERT_TRUE(curve);
  writeSound(dir.file("other.wav"), 1, 48000, 32, make(3000, {kDark}));
  params.input = dir.file("other.wav");
  try {
    // The curve was measured at 44100, and this file is at 48000.
    const EqMatcherEngine engine(params, *curve, progress);
    FAIL() << "another rate accepted";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              params.input + " is not at the rate its EQ curve was measured at.");
  }
  EXPECT_FALSE(std::filesystem::exists(written(params)));
}

TEST_F(EqMatcherTest, CancelledAnalysisKeepsNothing) {
  EqMatcherParams params = files(5000, {kBright}, 5000, {kDark});
  CancelDuring cancel("Analyzing Input File");
  // A cancelled analysis returns an empty optional.
  EXPECT_FALSE(analyseEqMatch(params, cancel));
  params.overlap = 0;
  // Overlap 0 throws rather than returning empty, so an error and a cancel stay distinct.
  EXPECT_THROW(analyseEqMatch(params, progress), BaseError);
}

}  // namespace
