/*
 * Tests the vocoder engine against a reference built in the test. referenceVocoder pushes each
 * carrier channel through a SpectralFrame. At each spectrum it scales the magnitudes in each group
 * of bins by the modulator's mean magnitude over those bins, which directChannelMeans computes
 * with a direct double-precision DFT of the same windowed samples. Parameterized cases vary
 * channel counts, lengths, rates, bands, overlap, channel count, window and gain. The remaining
 * tests cover output depth, the normalizing path through the temp file and its peak, cancelling
 * with and without confirmation, and refusals before any output exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <random>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/DspConstants.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"
#include "effects/vocoder/VocoderEngine.h"

namespace {

// One channel per vector; files are written as 32-bit floats so that values survive exactly.
using Channels = std::vector<std::vector<float>>;

// A few partials with a slow swell, so that the envelope changes from frame to frame.
std::vector<float> chord(int64_t count, double baseHz, int rate) {
  std::vector<float> values(static_cast<size_t>(count));
  for (int64_t t = 0; t < count; ++t) {
    // The swell moves between 0.1 and 0.9 three times a second; partial h has amplitude 1 / h and
    // phase offset h.
    const double swell = 0.5 + 0.4 * std::sin(kTwoPi * 3.0 * t / rate);
    double v = 0;
    for (int h = 1; h <= 4; ++h) v += std::sin(kTwoPi * baseHz * h * t / rate + h) / h;
    values[t] = static_cast<float>(0.4 * swell * v);
  }
  return values;
}

// Output is frame-major, with every channel assumed to be as long as the first.
std::vector<float> interleave(const Channels& channels) {
  std::vector<float> out;
  for (size_t t = 0; t < channels[0].size(); ++t) {
    for (const auto& c : channels) out.push_back(c[t]);
  }
  return out;
}

float sampleAt(const std::vector<float>& x, int64_t t) {
  // Reads past the end give zero, so the reference keeps feeding silence while the frames drain.
  return t < static_cast<int64_t>(x.size()) ? x[t] : 0.0f;
}

// The modulator's mean magnitude in each channel for the frame that ends with
// sample `last`, by a direct DFT of the windowed samples in double precision.
std::vector<double> directChannelMeans(const std::vector<float>& modulator, int64_t last,
                                       const float* window, int n, int channels, int width) {
  std::vector<double> means(channels, 0.0);
  for (int j = 0; j < channels; ++j) {
    // Channel j covers bins j * width through (j + 1) * width - 1.
    for (int k = j * width; k < (j + 1) * width; ++k) {
      std::complex<double> sum = 0;
      for (int t = 0; t < n; ++t) {
        // The n samples end at `last`; positions before the start of the sound count as zero.
        const int64_t at = last - n + 1 + t;
        const double x = at >= 0 ? sampleAt(modulator, at) : 0.0;
        // The angle's sign does not matter here: for real input the magnitudes are the same either
        // way.
        sum += window[t] * x * std::polar(1.0, kTwoPi * k * t / n);
      }
      // Dividing by n puts these magnitudes on the same scale the means are applied with.
      means[j] += std::abs(sum / static_cast<double>(n));
    }
    means[j] /= width;
  }
  return means;
}

// What the vocoder should write: each output channel is its carrier channel
// run through a spectral frame whose magnitudes are scaled by the direct means
// of its modulator channel; the first N / overlap outputs are dropped.
Channels referenceVocoder(const Channels& carrier, const Channels& modulator, int rate,
                          const VocoderParams& p) {
  // Only the shorter input's length is processed.
  const int64_t length = std::min(carrier[0].size(), modulator[0].size());
  const int n = p.bands;
  const int skip = n / p.overlap;
  // The loop runs length + 2n - skip times and drops the first skip outputs. For 3000 frames, n =
  // 64 and overlap 4, skip is 16, the loop runs 3112 times and 3096 frames are written.
  const int64_t total = length + 2 * n - skip;
  // Bins per channel, from the n / 2 bins below Nyquist. With 64 bands and 5 channels, width is 6,
  // so bins 30, 31 and Nyquist are left alone.
  const int width = n / 2 / p.vchans;
  // A width of 0 (for example 32 bins over 40 channels) leaves no channel to shape.
  const int channels = width > 0 ? p.vchans : 0;
  // Gain is in decibels over a base factor of 32: gain 0 gives 32, gain 6 about 127.4.
  const float weight = 32.0f * static_cast<float>(std::pow(10.0, p.gain / 10.0));
  // The output has as many channels as the wider input. The narrower input's last channel is
  // reused for the rest.
  const size_t outChannels = std::max(carrier.size(), modulator.size());
  Channels out(outChannels);
  for (size_t c = 0; c < outChannels; ++c) {
    const std::vector<float>& car = carrier[std::min(c, carrier.size() - 1)];
    const std::vector<float>& mod = modulator[std::min(c, modulator.size() - 1)];
    SpectralFrame frame(n, p.window, p.overlap, 100, rate);
    for (int64_t i = 0; i < total; ++i) {
      const float x = sampleAt(car, i);
      // pushSample returns true only when a full spectrum is ready to transform.
      if (frame.pushSample(&x)) {
        frame.toPolar(SpectralFrame::kFrequencies);
        const std::vector<double> means =
            directChannelMeans(mod, i, frame.analysisWindow.data(), n, channels, width);
        for (int j = 0; j < channels; ++j) {
          for (int k = j * width; k < (j + 1) * width; ++k) {
            // After toPolar, entry 2k is scaled as bin k's magnitude.
            frame.spectrum[2 * k] *= static_cast<float>(means[j]) * weight;
          }
        }
        frame.fromPolar(SpectralFrame::kFrequencies);
      }
      // One sample is popped every step, and samples[0] becomes output only once the first skip
      // steps have passed.
      frame.popSample();
      if (i >= skip) out[c].push_back(frame.samples[0]);
    }
  }
  return out;
}

class VocoderTest : public ::testing::Test {
 protected:
  VocoderParams params(int bands, int overlap, int vchans) {
    VocoderParams p;
    p.carrier = dir.file("carrier.wav");
    p.modulator = dir.file("modulator.wav");
    p.output = dir.file("out.wav");
    p.temp = dir.file("temp.wav");
    p.bands = bands;
    p.overlap = overlap;
    p.vchans = vchans;
    return p;
  }
  // The carrier is always written as 32-bit float; only the modulator's depth can vary.
  void writeInputs(const Channels& carrier, int carrierRate, const Channels& modulator,
                   int modulatorRate, int modulatorBits = 32) {
    writeSound(dir.file("carrier.wav"), static_cast<int>(carrier.size()), carrierRate, 32,
               interleave(carrier));
    writeSound(dir.file("modulator.wav"), static_cast<int>(modulator.size()), modulatorRate,
               modulatorBits, interleave(modulator));
  }

  TempDir dir;
  ScriptedProgress progress;
};

// ---------------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  int carrierChannels, carrierFrames, carrierRate;
  int modulatorChannels, modulatorFrames, modulatorRate;
  int bands, overlap, vchans, window, gain;
};

class VocoderShaping : public VocoderTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(VocoderShaping, CarrierMagnitudesFollowTheModulatorsChannelMeans) {
  const ShapeCase& c = GetParam();
  Channels carrier, modulator;
  for (int ch = 0; ch < c.carrierChannels; ++ch)
    carrier.push_back(noise(c.carrierFrames, 10 + ch, 0.5f));
  for (int ch = 0; ch < c.modulatorChannels; ++ch)
    modulator.push_back(chord(c.modulatorFrames, 700.0 + 900.0 * ch, c.modulatorRate));
  writeInputs(carrier, c.carrierRate, modulator, c.modulatorRate);
  VocoderParams p = params(c.bands, c.overlap, c.vchans);
  p.window = c.window;
  p.gain = c.gain;

  const VocoderEngine engine(p, progress);
  // The reference uses the modulator's rate, the same rate the output file is expected to carry.
  const Channels expected = referenceVocoder(carrier, modulator, c.modulatorRate, p);

  const Sound out = readSound(p.output);
  EXPECT_EQ(out.rate, c.modulatorRate);
  EXPECT_EQ(out.bits, 32);
  EXPECT_EQ(engine.bitsPerSample, 32);
  EXPECT_FALSE(engine.cancelled);
  ASSERT_EQ(out.channels, static_cast<int>(expected.size()));
  const int skip = c.bands / c.overlap;
  // Same length rule as the reference: the shorter input's frames plus 2N - 2 (N / overlap).
  ASSERT_EQ(out.frames(), std::min(c.carrierFrames, c.modulatorFrames) + 2 * c.bands - 2 * skip);
  ASSERT_EQ(out.frames(), static_cast<int64_t>(expected[0].size()));
  float level = 0;
  for (const auto& channel : expected)
    for (float v : channel) level = std::max(level, std::fabs(v));
  // A reference this loud keeps the tolerance, which scales with the level, meaningful.
  ASSERT_GT(level, 0.01f);
  for (int ch = 0; ch < out.channels; ++ch) {
    for (int64_t t = 0; t < out.frames(); ++t) {
      ASSERT_NEAR(out.at(t, ch), expected[ch][t], 2e-5 * level)
          << "channel " << ch << " frame " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, VocoderShaping,
    testing::Values(
        // One bin per channel: each bin below Nyquist takes the modulator's own.
        ShapeCase{"OneBinPerChannel", 1, 3000, 44100, 1, 3000, 44100, 64, 4, 32,
                  FunctionTable::kHamming, 0},
        // 32 bins in 5 channels of 6: bins 30, 31 and Nyquist keep the carrier's.
        ShapeCase{"ChannelsNotDividingLeaveTheTopBinsUntouched", 1, 3000, 44100, 1, 3000, 44100, 64,
                  4, 5, FunctionTable::kHamming, 0},
        // Width 0: nothing is shaped, and the gain has nothing to act on.
        ShapeCase{"MoreChannelsThanBinsLeaveTheCarrierUnshaped", 1, 2000, 44100, 1, 2000, 44100, 64,
                  4, 40, FunctionTable::kHamming, 6},
        ShapeCase{"StereoModulatorGivesEachChannelItsOwnEnvelope", 1, 2500, 44100, 2, 2500, 44100,
                  128, 3, 16, FunctionTable::kVonHann, 0},
        ShapeCase{"MonoModulatorShapesBothCarrierChannels", 2, 2500, 44100, 1, 2500, 44100, 64, 2,
                  8, FunctionTable::kBlackman, -3},
        ShapeCase{"CarrierLongerThanModulatorFollowsTheShorter", 2, 4000, 22050, 2, 1500, 22050, 64,
                  1, 4, FunctionTable::kRectangle, 2},
        ShapeCase{"ModulatorLongerThanCarrierFollowsTheShorter", 1, 1200, 48000, 1, 3000, 48000, 32,
                  4, 16, FunctionTable::kKaiser, 0},
        // Hop 1: a spectrum on every sample.
        ShapeCase{"LargestOverlapShapesEverySample", 1, 300, 44100, 1, 300, 44100, 16, 15, 2,
                  FunctionTable::kTriangle, 0}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------

TEST_F(VocoderTest, WritesAtTheModulatorsDepthWithoutNormalizing) {
  // The carrier is stereo at 44100 and the modulator mono 16-bit at 22050. The output must take
  // the modulator's rate and depth and the larger channel count.
  writeInputs({noise(1500, 2, 0.01f), noise(1500, 3, 0.01f)}, 44100, {chord(1500, 400.0, 22050)},
              22050, 16);
  const VocoderEngine engine(params(64, 4, 8), progress);
  EXPECT_EQ(engine.bitsPerSample, 16);
  EXPECT_EQ(engine.peak, 0.0f);  // only tracked when normalizing
  const Sound out = readSound(dir.file("out.wav"));
  EXPECT_EQ(out.bits, 16);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.rate, 22050);
  // Without normalizing, no temp file is created.
  EXPECT_FALSE(std::filesystem::exists(dir.file("temp.wav")));
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Vocoding"});
}

TEST_F(VocoderTest, NormalizingWritesUnscaledFloatsToTheTempAndTheirPeak) {
  writeInputs({noise(2000, 4, 0.5f)}, 44100, {chord(2000, 300.0, 44100)}, 44100, 16);
  VocoderParams p = params(64, 4, 8);
  // A run without normalizing gives the values the temp file is compared with.
  VocoderEngine(p, progress);
  const Sound direct = readSound(p.output);
  std::filesystem::remove(p.output);

  p.normalize = true;
  p.gain = 40;  // no effect when normalizing
  const VocoderEngine engine(p, progress);
  // When normalizing, results go only to the temp file, and the output is not created.
  EXPECT_FALSE(std::filesystem::exists(p.output));
  EXPECT_EQ(engine.bitsPerSample, 16);
  const Sound temp = readSound(p.temp);
  EXPECT_EQ(temp.bits, 32);
  // Format tag 3 is IEEE float WAV data.
  EXPECT_EQ(temp.formatTag, 3);
  ASSERT_EQ(temp.frames(), direct.frames());
  float peak = 0;
  for (size_t t = 0; t < temp.samples.size(); ++t) {
    peak = std::max(peak, std::fabs(temp.samples[t]));
    // The direct file holds the same values rounded to 16 bits.
    ASSERT_NEAR(temp.samples[t], direct.samples[t], 2.0 / 32767) << t;
  }
  // The dropped first outputs are the frames' start-up round-off, far below the result.
  EXPECT_EQ(engine.peak, peak);
  // Keeps the peak comparison from being passed trivially by a near-silent result.
  EXPECT_GT(peak, 0.05f);
}

TEST_F(VocoderTest, SilentResultHasPeakZero) {
  // A silent carrier gives silence whatever the modulator holds, so the peak stays at zero.
  writeInputs({std::vector<float>(1000, 0.0f)}, 44100, {noise(1000, 5, 0.5f)}, 44100);
  VocoderParams p = params(64, 4, 32);
  p.normalize = true;
  EXPECT_EQ(VocoderEngine(p, progress).peak, 0.0f);
}

TEST_F(VocoderTest, CancelEndsWithAValidShorterFile) {
  writeInputs({noise(20000, 6, 0.5f)}, 44100, {chord(20000, 300.0, 44100)}, 44100);
  // 20000 + 128 - 16 looped frames; a complete file has 16 fewer, 20096.
  const int total = 20000 + 2 * 64 - 16;
  for (bool confirm : {true, false}) {
    // The second argument is the answer given when the engine asks whether to cancel.
    ScriptedProgress scripted(4, confirm);
    const VocoderEngine engine(params(64, 4, 8), scripted);
    EXPECT_EQ(engine.cancelled, confirm);
    // The confirmation question is asked exactly once whether or not the answer confirms.
    EXPECT_EQ(scripted.questions, std::vector<std::string>{"Are you sure you want to Cancel?"});
    const Sound out = readSound(dir.file("out.wav"));
    if (confirm) {
      EXPECT_GT(out.frames(), 0);
      EXPECT_LT(out.frames(), total - 16);
    } else {
      // Declining the cancel lets the run finish at full length.
      EXPECT_EQ(out.frames(), total - 16);
    }
    for (int percent : scripted.positions) EXPECT_LE(percent, 100);
  }
}

TEST_F(VocoderTest, RefusesWhatItCannotRunBeforeCreatingTheOutput) {
  writeInputs({noise(500, 7, 0.5f)}, 44100, {chord(500, 300.0, 44100)}, 44100);
  struct Case {
    const char* name;
    VocoderParams p;
    std::string message;
  };
  VocoderParams noChannels = params(64, 4, 0);
  VocoderParams noOverlap = params(64, 0, 8);
  // An overlap equal to the number of bands is refused.
  VocoderParams hopZero = params(16, 16, 2);
  // 100 is not a power of two.
  VocoderParams badBands = params(100, 4, 8);
  VocoderParams missing = params(64, 4, 8);
  missing.modulator = dir.file("missing.wav");
  const Case cases[] = {
      {"channels", noChannels, "The number of vocoder channels must be at least 1."},
      {"overlap", noOverlap, "The overlap must be at least 1."},
      {"hop zero", hopZero, "The overlap must be less than the number of bands."},
      {"bands", badBands, "Spectral frame length 100 is not a power of two of at least 4."},
      {"missing", missing,
       "Failed to open " + dir.file("missing.wav") + " . (No such file or directory)"},
  };
  for (const Case& c : cases) {
    try {
      VocoderEngine(c.p, progress);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const BaseError& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
    // The output must still be absent after each refusal.
    EXPECT_FALSE(std::filesystem::exists(c.p.output)) << c.name;
  }
}

}  // namespace
