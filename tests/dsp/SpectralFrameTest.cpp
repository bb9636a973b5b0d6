/*
 * Tests SpectralFrame on its own: when pushSample forms spectra, what the constructor derives and
 * what it refuses, the window contents, the delay and gain of an untouched pass, and the polar
 * conversions toPolar and fromPolar in both modes. The run helper drives the per-sample protocol:
 * pushSample, then an optional callback on each formed spectrum that may edit frame or spectrum,
 * then popSample, reading samples[0]. `frame` holds the packed transform, with DC in slot 0,
 * Nyquist in slot 1, and bin k in slots 2k and 2k+1. `spectrum` holds magnitude and phase, or
 * magnitude and frequency, for bins 0 to halfLength. The accuracy tests compare the conversions
 * with double-precision hypot and atan2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SoundFixtures.h"
#include "base/BaseError.h"
#include "dsp/DspConstants.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"

namespace {

constexpr int kRate = 44100;
// Allowed error for a transform and its inverse computed in float.
constexpr float kRoundTripTolerance = 2e-5f;  // forward and inverse transform in float

// A cosine of hz Hz sampled at kRate, computed in double and rounded to float.
std::vector<float> cosine(int count, double hz) {
  std::vector<float> values(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) values[n] = static_cast<float>(std::cos(kTwoPi * hz * n / kRate));
  return values;
}

// Runs the per-sample protocol; `onSpectrum` sees the frame whenever a spectrum is ready.
std::vector<float> run(SpectralFrame& sf, const std::vector<float>& input,
                       const std::function<void(SpectralFrame&)>& onSpectrum = {}) {
  std::vector<float> output;
  output.reserve(input.size());
  for (float x : input) {
    // The callback runs only on pushes that form a spectrum, before popSample produces that
    // sample's output.
    if (sf.pushSample(&x) && onSpectrum) onSpectrum(sf);
    sf.popSample();
    output.push_back(sf.samples[0]);
  }
  return output;
}

// ---------------------------------------------------------------------------

struct HopCase {
  const char* name;
  int frameLength;
  int overlap;
  int hop;
};

class SpectralFrameHop : public testing::TestWithParam<HopCase> {};

// A hop of h forms spectra on pushes h, 2h, 3h and so on; a hop of zero forms one on every push.
TEST_P(SpectralFrameHop, FormsTheFirstSpectrumOnTheHopthPushThenEveryHop) {
  const HopCase& c = GetParam();
  SpectralFrame sf(c.frameLength, FunctionTable::kHamming, c.overlap, 100, kRate);
  EXPECT_EQ(sf.hop, c.hop);
  // max turns a hop of zero into a period of one, so every call satisfies call % period == 0.
  const int period = std::max(c.hop, 1);
  const float zero = 0.0f;
  for (int call = 1; call <= 3 * c.frameLength; ++call) {
    const bool formed = sf.pushSample(&zero);
    ASSERT_EQ(formed, call % period == 0) << "push " << call;
    // frameReady mirrors pushSample's result until popSample clears it.
    ASSERT_EQ(sf.frameReady(), formed);
    sf.popSample();
    ASSERT_FALSE(sf.frameReady());
  }
}

// The hop is frameLength / (overlap + 1), truncated: 1024 / 65 = 15 and 8 / 17 = 0.
INSTANTIATE_TEST_SUITE_P(Overlaps, SpectralFrameHop,
                         testing::Values(HopCase{"OverlapOneIsHalfFrame", 1024, 1, 512},
                                         HopCase{"OverlapThreeIsQuarterFrame", 1024, 3, 256},
                                         HopCase{"OverlapZeroIsWholeFrame", 64, 0, 64},
                                         HopCase{"OverlapSixtyFourTruncates", 1024, 64, 15},
                                         HopCase{"HopZeroFormsOnEveryPush", 8, 16, 0}),
                         [](const testing::TestParamInfo<HopCase>& info) {
                           return info.param.name;
                         });

struct SetupCase {
  const char* name;
  int stretchPercent;
  int outputLength;
  int synthesisHop;
  int analysisHop;
};

class SpectralFrameSetup : public testing::TestWithParam<SetupCase> {};

// Every case uses 512 points with overlap 3, so the hop is 128. The output ring is 512 times the
// whole number of hundreds in the percentage, so 199 % gives 512 and 300 % gives 1536. binWidth is
// 48000 / 512 = 93.75 Hz.
TEST_P(SpectralFrameSetup, DerivesRingLengthAndConversionFactors) {
  const SetupCase& c = GetParam();
  const SpectralFrame sf(512, FunctionTable::kHamming, 3, c.stretchPercent, 48000);
  EXPECT_EQ(sf.frameLength, 512);
  EXPECT_EQ(sf.halfLength, 256);
  EXPECT_EQ(sf.hop, 128);
  EXPECT_EQ(sf.outputLength, c.outputLength);
  EXPECT_EQ(sf.synthesisHop, c.synthesisHop);
  EXPECT_EQ(sf.analysisHop, c.analysisHop);
  // frequencyFactor is rate / (analysisHop · 2π) and phaseFactor is synthesisHop · 2π / rate; both
  // are compared exactly against the same expressions.
  EXPECT_EQ(sf.frequencyFactor, static_cast<float>(48000 / (c.analysisHop * kTwoPi)));
  EXPECT_EQ(sf.phaseFactor, static_cast<float>(c.synthesisHop * kTwoPi / 48000));
  EXPECT_EQ(sf.binWidth, 93.75f);
  EXPECT_EQ(sf.count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, SpectralFrameSetup,
    testing::Values(SetupCase{"Unstretched", 100, 512, 128, 128},
                    SetupCase{"BelowTwoHundredCountsAsOne", 199, 512, 128, 128},
                    SetupCase{"TwoHundredKeepsHops", 200, 1024, 128, 128},
                    SetupCase{"ThreeHundredDoublesAnalysisHop", 300, 1536, 128, 256}),
    [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

TEST(SpectralFrameConstruction, RefusesStretchBelowOneHundredPercent) {
  try {
    SpectralFrame sf(1024, FunctionTable::kHamming, 3, 99, kRate);
    FAIL() << "no error";
  } catch (const BaseError& error) {
    // The exact message text is required, not just the exception type.
    EXPECT_STREQ(error.what(), "Spectral frame stretch below 100 % is not supported.");
  }
}

TEST(SpectralFrameConstruction, RefusesWhatItCannotRun) {
  static const struct {
    int frameLength, overlap, stretchPercent, sampleRate;
  } kCases[] = {{1000, 3, 100, kRate}, {2, 1, 100, kRate},         {0, 1, 100, kRate},
                {-8, 1, 100, kRate},   {1024, -1, 100, kRate},     {1024, 3, 0, kRate},
                {1024, 3, 100, 0},     {1 << 20, 3, 500000, kRate}};
  // Each row must throw BaseError; the streamed arguments name the failing row.
  for (const auto& c : kCases) {
    EXPECT_THROW(SpectralFrame(c.frameLength, FunctionTable::kHamming, c.overlap, c.stretchPercent,
                               c.sampleRate),
                 BaseError)
        << c.frameLength << ", " << c.overlap << ", " << c.stretchPercent << ", " << c.sampleRate;
  }
}

TEST(SpectralFrameConstruction, WindowsAreTheNormalizedWindowOfTheCode) {
  const SpectralFrame sf(256, FunctionTable::kBlackman, 3, 100, kRate);
  // Both windows must equal, point for point, a Blackman table of 256 built directly.
  const FunctionTable expected(FunctionTable::kBlackman, 256, 256, 1, 1);
  for (int l = 0; l < 256; ++l) {
    ASSERT_EQ(sf.analysisWindow.data()[l], expected.data()[l]) << l;
    ASSERT_EQ(sf.synthesisWindow.data()[l], expected.data()[l]) << l;
  }
}

// ---------------------------------------------------------------------------
// Untouched passes.

struct DelayCase {
  const char* name;
  int frameLength;
  int overlap;
  int stretchPercent;
  int delay;
  float gain;
};

class SpectralFramePassThrough : public testing::TestWithParam<DelayCase> {};

// With a rectangle window an untouched pass only delays and scales its input.
TEST_P(SpectralFramePassThrough, RectangleOutputIsInputDelayedAndScaled) {
  const DelayCase& c = GetParam();
  SpectralFrame sf(c.frameLength, FunctionTable::kRectangle, c.overlap, c.stretchPercent, kRate);
  // Six frames beyond the delay give several frames of steady output to compare.
  const std::vector<float> input = noise(c.delay + 6 * c.frameLength, 3, 1.0f);
  const std::vector<float> output = run(sf, input);
  // Before the delay only transform round-off of the initial zeros comes out.
  for (int n = 0; n < c.delay; ++n) ASSERT_NEAR(output[n], 0.0f, 1e-6) << "sample " << n;
  for (size_t n = c.delay; n < input.size(); ++n) {
    ASSERT_NEAR(output[n], c.gain * input[n - c.delay], kRoundTripTolerance) << "sample " << n;
  }
}

// The delay is frameLength times the whole hundreds of the stretch. The gain is the number of
// frames overlapping each sample divided by four: 1024 / 256 = 4 gives 1, 256 / 128 = 2 gives 0.5,
// 256 / 32 = 8 gives 2, and a hop of zero with eight points gives eight frames, so 2.
INSTANTIATE_TEST_SUITE_P(
    Rectangle, SpectralFramePassThrough,
    testing::Values(DelayCase{"OverlapThreeIsIdentityDelayedByN", 1024, 3, 100, 1024, 1.0f},
                    DelayCase{"TwoHundredPercentDelaysByTwoN", 1024, 3, 200, 2048, 1.0f},
                    DelayCase{"ThreeHundredPercentDelaysByThreeN", 256, 3, 300, 768, 1.0f},
                    DelayCase{"OverlapOneHalvesTheLevel", 256, 1, 100, 256, 0.5f},
                    DelayCase{"OverlapSevenDoublesTheLevel", 256, 7, 100, 256, 2.0f},
                    DelayCase{"HopZeroAddsEveryFrame", 8, 16, 100, 8, 2.0f}),
    [](const testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

TEST(SpectralFrameGain, HammingSteadyGainIsAboutPointSevenThree) {
  const int n = 1024;
  SpectralFrame sf(n, FunctionTable::kHamming, 3, 100, kRate);
  const std::vector<float> output = run(sf, std::vector<float>(6 * n, 1.0f));
  // Steady output at phase r within the hop: the sum of w^2 over the window
  // points congruent to r. The window is symmetric over N - 1, so it ripples a little.
  const float* w = sf.synthesisWindow.data();
  // lowest starts high so that the first phase's sum replaces it.
  double lowest = 1e9, highest = 0, mean = 0;
  for (int r = 0; r < sf.hop; ++r) {
    double sum = 0;
    // Window points i ≡ r (mod hop) are the frames that overlap at that phase, each weighted by
    // the window twice: once in analysis and once in synthesis.
    for (int i = r; i < n; i += sf.hop) sum += double(w[i]) * w[i];
    lowest = std::min(lowest, sum);
    highest = std::max(highest, sum);
    mean += sum / sf.hop;
  }
  EXPECT_NEAR(mean, 0.73, 0.005);
  // The first two frame lengths are skipped while the overlap fills; after that, every sample must
  // lie within the ripple's bounds.
  for (size_t t = 2 * n; t < output.size(); ++t) {
    ASSERT_GE(output[t], lowest - 1e-5) << "sample " << t;
    ASSERT_LE(output[t], highest + 1e-5) << "sample " << t;
  }
}

// ---------------------------------------------------------------------------
// Polar conversion.

TEST(SpectralFramePolar, ConstantInputHasOnlyDcOfOneHalfWithRectangle) {
  const int n = 256;
  // With the rectangle window and constant input, every formed frame is flat, so only bin 0 may
  // carry energy.
  SpectralFrame sf(n, FunctionTable::kRectangle, 3, 100, kRate);
  int spectra = 0;
  run(sf, std::vector<float>(3 * n, 1.0f), [&](SpectralFrame& f) {
    if (++spectra < n / f.hop) return;  // the ring is full from the fourth spectrum on
    f.toPolar(SpectralFrame::kPhaseDifferences);
    ASSERT_NEAR(f.spectrum[0], 0.5f, 1e-6) << "spectrum " << spectra;
    for (int k = 1; k <= f.halfLength; ++k) {
      ASSERT_NEAR(f.spectrum[2 * k], 0.0f, 1e-6) << "spectrum " << spectra << " bin " << k;
    }
  });
  // 3 · 256 samples with a hop of 64 form 12 spectra.
  EXPECT_EQ(spectra, 3 * n / sf.hop);
}

TEST(SpectralFramePolar, SilentBinsHaveNoPhaseStepAndTheirBinFrequency) {
  SpectralFrame sf(64, FunctionTable::kHamming, 1, 100, kRate);
  // Silent input leaves every packed bin at zero, so each bin's magnitude and phase step are zero.
  run(sf, std::vector<float>(64, 0.0f), [](SpectralFrame& f) {
    f.toPolar(SpectralFrame::kPhaseDifferences);
    for (int k = 0; k <= f.halfLength; ++k) {
      ASSERT_EQ(f.spectrum[2 * k], 0.0f) << k;
      ASSERT_EQ(f.spectrum[2 * k + 1], 0.0f) << k;
    }
    f.toPolar(SpectralFrame::kFrequencies);
    for (int k = 0; k <= f.halfLength; ++k) {
      // A silent bin reads its centre frequency: with 64 points at 44100 Hz, bin 2 reads 2 ·
      // 689.0625 = 1378.125 Hz.
      ASSERT_EQ(f.spectrum[2 * k + 1], static_cast<float>(k) * f.binWidth) << k;
    }
  });
}

TEST(SpectralFramePolar, SilentBinKeepsThePhaseOfItsLastNonZeroFrame) {
  // The packed spectrum is written by hand on three successive frames:
  // bin 3 = -i (phase +pi/2), then 0, then 1 (phase 0).
  SpectralFrame sf(16, FunctionTable::kRectangle, 1, 100, kRate);
  // Phases follow −atan2(im, re). −i gives +π/2, a silent bin keeps that as its last phase with a
  // step of 0, and then 1 gives a phase of 0, a step of −π/2.
  const float bins[3][2] = {{0.0f, -1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
  const float expected[3] = {static_cast<float>(kPi / 2), 0.0f, static_cast<float>(-kPi / 2)};
  int spectra = 0;
  run(sf, std::vector<float>(3 * 8, 0.0f), [&](SpectralFrame& f) {
    std::fill(f.frame, f.frame + f.frameLength, 0.0f);
    // Slots 6 and 7 are bin 3's real and imaginary parts.
    f.frame[6] = bins[spectra][0];
    f.frame[7] = bins[spectra][1];
    f.toPolar(SpectralFrame::kPhaseDifferences);
    EXPECT_FLOAT_EQ(f.spectrum[7], expected[spectra]) << "spectrum " << spectra;
    ++spectra;
  });
  // Sixteen points with overlap 1 give a hop of 8, so 24 samples form three spectra.
  EXPECT_EQ(spectra, 3);
}

TEST(SpectralFramePolar, PhaseDifferenceIsWrappedIntoPlusMinusPi) {
  // A tone that advances 3/4 turn per hop reads as a quarter turn back.
  const int n = 64;
  const int hop = 16;
  SpectralFrame sf(n, FunctionTable::kHamming, 3, 100, kRate);
  // 0.75 · 44100 / 16 = 2067.1875 Hz lies on bin 3 of 689.0625 Hz, which is 3 · 16 / 64 = 0.75
  // turn per hop. A step of 3π/2 wraps to −π/2.
  const double hz = 0.75 * kRate / hop;  // 3/4 of a cycle per hop
  int spectra = 0;
  run(sf, cosine(8 * n, hz), [&](SpectralFrame& f) {
    f.toPolar(SpectralFrame::kPhaseDifferences);
    // The first n / hop = 4 spectra are skipped until the ring is full.
    if (++spectra <= n / hop) return;
    const int peak = 3;  // hz / binWidth = 0.75 * N / hop
    ASSERT_NEAR(f.spectrum[2 * peak + 1], -kPi / 2, 0.02) << "spectrum " << spectra;
  });
}

TEST(SpectralFramePolar, FrequencyModeReadsToneShiftedByBinWidthOffWholeBins) {
  // N = 1024, hop 256: only bins with k * hop / N whole (24 here) read the true
  // frequency; their neighbours read it shifted by one bin width, 43.07 Hz,
  // give or take the leakage of the window.
  SpectralFrame sf(1024, FunctionTable::kHamming, 3, 100, kRate);
  static const struct {
    int bin;
    double hz;
    double tolerance;
  } kBins[] = {{23, 1000 - 44100.0 / 1024, 2.0}, {24, 1000, 0.5}, {25, 1000 + 44100.0 / 1024, 2.0}};
  int spectra = 0;
  run(sf, cosine(10 * 1024, 1000.0), [&](SpectralFrame& f) {
    f.toPolar(SpectralFrame::kFrequencies);
    if (++spectra < 5) return;  // the fourth spectrum is the first of a full ring
    for (const auto& c : kBins) {
      EXPECT_NEAR(f.spectrum[2 * c.bin + 1], c.hz, c.tolerance)
          << "spectrum " << spectra << " bin " << c.bin;
    }
  });
  // 10 · 1024 samples with a hop of 256 form 40 spectra.
  EXPECT_EQ(spectra, 40);
}

// ---------------------------------------------------------------------------
// Accuracy of the conversions, bin by bin, against double precision: magnitudes
// are hypot's rounded to float (one unit in the last place at most), phases
// within kPhaseTolerance of atan2's, and rebuilt bins within kPhaseTolerance of
// their magnitude. Values span many decades, the axes and the octant edges.

constexpr double kPhaseTolerance = 3e-7;

// The packed spectrum's bin k as (re, im): DC and Nyquist are real.
std::pair<float, float> packedBin(const std::vector<float>& packed, int k, int half) {
  // Slot 1 holds Nyquist's real part, so DC and Nyquist are both purely real.
  if (k == 0) return {packed[0], 0.0f};
  if (k == half) return {packed[1], 0.0f};
  return {packed[2 * k], packed[2 * k + 1]};
}

std::vector<float> awkwardFrame(int n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::uniform_int_distribution<int> decade(-30, 4);
  std::vector<float> values(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    // Magnitudes range from about 1e-30 up to 1e4, across 35 decades.
    values[j] = uniform(generator) * std::pow(10.0f, static_cast<float>(decade(generator)));
  }
  // Axes, signed zeros, equal parts (octant edges), opposite signs.
  for (int k = 1; k + 8 < n / 2; k += 37) {
    values[2 * k] = 0.0f;
    values[2 * k + 3] = -0.0f;
    // Slots 2k..2k+9 are bins k to k+4. Bin k+2 gets equal parts and bin k+3 gets opposite parts,
    // on the octant edges.
    values[2 * k + 4] = values[2 * k + 5];
    values[2 * k + 6] = -values[2 * k + 7];
    values[2 * k + 8] = -0.0f;
    values[2 * k + 9] = 0.0f;
  }
  return values;
}

TEST(SpectralFramePolarAccuracy, MagnitudesAreHypotsAndPhasesAtan2s) {
  const int n = 4096;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // A fresh frame's last phases are 0, so each bin's phase difference is its phase.
    SpectralFrame sf(n, FunctionTable::kHamming, 3, 100, kRate);
    const std::vector<float> packed = awkwardFrame(n, seed);
    std::copy(packed.begin(), packed.end(), sf.frame);
    sf.toPolar(SpectralFrame::kPhaseDifferences);
    for (int k = 0; k <= sf.halfLength; ++k) {
      const auto [re, im] = packedBin(packed, k, sf.halfLength);
      const float hypot = static_cast<float>(std::hypot(double(re), double(im)));
      // One unit in the last place above hypot, the allowed magnitude error.
      const float ulp = std::nextafter(hypot, INFINITY) - hypot;
      ASSERT_LE(std::abs(sf.spectrum[2 * k] - hypot), ulp) << "seed " << seed << " bin " << k;
      // A zero magnitude has no defined phase, so only its magnitude is checked.
      if (hypot == 0.0f) continue;
      // Within a half turn of each other: +-pi are the same angle.
      const double phase = -std::atan2(double(im), double(re));
      // remainder folds the difference into [−π, π], so +π and −π count as equal.
      const double error = std::remainder(sf.spectrum[2 * k + 1] - phase, kTwoPi);
      ASSERT_LE(std::abs(error), kPhaseTolerance)
          << "seed " << seed << " bin " << k << " (" << re << ", " << im << ")";
    }
  }
}

TEST(SpectralFramePolarAccuracy, RebuiltBinsAreMagnitudeTimesCosineAndSine) {
  const int n = 4096;
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  // Steps within a half turn, and steps of many turns that the running phase reduces.
  for (const float range : {static_cast<float>(kPi), 60.0f}) {
    SpectralFrame sf(n, FunctionTable::kHamming, 3, 100, kRate);
    for (int k = 0; k <= sf.halfLength; ++k) {
      // Magnitudes cycle from 1e-4 to 1e4 as k % 9 goes from 0 to 8, so each relative tolerance is
      // tested at every scale.
      sf.spectrum[2 * k] = std::abs(uniform(generator)) * std::pow(10.0f, float(k % 9) - 4.0f);
      sf.spectrum[2 * k + 1] = range * uniform(generator);
    }
    // halfLength + 1 pairs take n + 2 floats.
    const std::vector<float> pairs(sf.spectrum, sf.spectrum + n + 2);
    sf.fromPolar(SpectralFrame::kPhaseDifferences);
    const std::vector<float> packed(sf.frame, sf.frame + n);
    for (int k = 0; k <= sf.halfLength; ++k) {
      const double m = pairs[2 * k];
      double angle = pairs[2 * k + 1];  // the running phase, from 0, kept within half a turn
      // An angle beyond a half turn is reduced and rounded to float, the precision in which the
      // frame keeps its running phase.
      if (std::abs(angle) > kPi) {
        angle = static_cast<float>(angle - kTwoPi * std::nearbyint(angle / kTwoPi));
      }
      const auto [re, im] = packedBin(packed, k, sf.halfLength);
      ASSERT_NEAR(re, m * std::cos(angle), kPhaseTolerance * m)
          << "range " << range << " bin " << k;
      // The packed DC and Nyquist bins have no imaginary slot.
      if (k == 0 || k == sf.halfLength) continue;
      // The imaginary part is negated to match the −atan2 phase convention.
      ASSERT_NEAR(im, -m * std::sin(angle), kPhaseTolerance * m)
          << "range " << range << " bin " << k;
    }
  }
}

struct RoundTripCase {
  const char* name;
  int mode;
  int windowCode;
  int overlap;
  int stretchPercent;
};

class SpectralFrameRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SpectralFrameRoundTrip, UntouchedConversionsReproduceTheOutput) {
  const RoundTripCase& c = GetParam();
  const int n = 256;
  // Two identical frames: `converted` goes to polar and back on every spectrum, while `plain` is
  // never touched.
  SpectralFrame plain(n, c.windowCode, c.overlap, c.stretchPercent, kRate);
  SpectralFrame converted(n, c.windowCode, c.overlap, c.stretchPercent, kRate);
  std::vector<float> input = noise(40 * n, 5, 1.0f);
  const std::vector<float> tone = cosine(input.size(), 3000.0);
  // Noise plus a 3000 Hz tone, so that some bins carry a steady phase and others do not.
  for (size_t t = 0; t < input.size(); ++t) input[t] = 0.3f * input[t] + tone[t];

  const std::vector<float> expected = run(plain, input);
  std::vector<float> before(n);
  const std::vector<float> output = run(converted, input, [&](SpectralFrame& f) {
    std::copy(f.frame, f.frame + n, before.begin());
    f.toPolar(c.mode);
    f.fromPolar(c.mode);
    for (int j = 0; j < n; ++j) {
      // An absolute floor of 2e-5 plus 2e-4 relative, so that both tiny and large slots are held
      // to a fair bound.
      ASSERT_NEAR(f.frame[j], before[j], 2e-5 + 2e-4 * std::abs(before[j])) << "slot " << j;
    }
  });
  for (size_t t = 0; t < input.size(); ++t) {
    ASSERT_NEAR(output[t], expected[t], 1e-4) << "sample " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SpectralFrameRoundTrip,
    testing::Values(
        RoundTripCase{"PhaseDifferences", SpectralFrame::kPhaseDifferences, FunctionTable::kHamming,
                      3, 100},
        RoundTripCase{"Frequencies", SpectralFrame::kFrequencies, FunctionTable::kHamming, 3, 100},
        RoundTripCase{"FrequenciesOverlapOne", SpectralFrame::kFrequencies, FunctionTable::kVonHann,
                      1, 100},
        RoundTripCase{"FrequenciesTwoHundredPercent", SpectralFrame::kFrequencies,
                      FunctionTable::kKaiser, 7, 200},
        RoundTripCase{"OtherModeMeansPhaseDifferences", 0, FunctionTable::kRectangle, 3, 100}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

class SpectralFrameLongPass : public testing::TestWithParam<int> {};

TEST_P(SpectralFrameLongPass, SteadyToneSurvivesUntouchedConversions) {
  // A small hop makes the running phase of a steady tone grow fast: 55 000
  // frames in ten seconds. A float sum left to grow would have lost the phase
  // long before the end.
  const int n = 64;
  const int mode = GetParam();
  // Overlap 7 with 64 points gives a hop of 8, so ten seconds are 441000 / 8 = 55125 frames.
  SpectralFrame plain(n, FunctionTable::kHamming, 7, 100, kRate);
  SpectralFrame converted(n, FunctionTable::kHamming, 7, 100, kRate);
  const std::vector<float> input = cosine(10 * kRate, 5000.3);
  const std::vector<float> expected = run(plain, input);
  const std::vector<float> output = run(converted, input, [mode](SpectralFrame& f) {
    f.toPolar(mode);
    f.fromPolar(mode);
  });
  // Only the last tenth of a second, 4410 samples, is checked, where any drift would be largest.
  for (size_t t = input.size() - kRate / 10; t < input.size(); ++t) {
    // The frequencies themselves are floats in Hz, so their rounding still moves
    // the phase slowly (a few thousandths at the end); an unbounded sum is off by the
    // whole amplitude.
    ASSERT_NEAR(output[t], expected[t], 1e-2) << "sample " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SpectralFrameLongPass,
                         testing::Values(SpectralFrame::kPhaseDifferences,
                                         SpectralFrame::kFrequencies),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SpectralFrame::kFrequencies ? "Frequencies"
                                                                            : "PhaseDifferences";
                         });

TEST(SpectralFrameEditing, ClearedFramesGiveSilence) {
  SpectralFrame sf(128, FunctionTable::kHamming, 3, 100, kRate);
  const std::vector<float> output = run(sf, noise(1024, 9, 1.0f), [](SpectralFrame& f) {
    // Zeroing every packed slot must give exactly silent output, with no leftover from earlier
    // frames.
    std::fill(f.frame, f.frame + f.frameLength, 0.0f);
  });
  EXPECT_EQ(output, std::vector<float>(1024, 0.0f));
}

TEST(SpectralFrameEditing, ScaledMagnitudesScaleTheOutput) {
  const int n = 128;
  SpectralFrame plain(n, FunctionTable::kHamming, 3, 100, kRate);
  SpectralFrame scaled(n, FunctionTable::kHamming, 3, 100, kRate);
  const std::vector<float> input = noise(8 * n, 13, 1.0f);
  const std::vector<float> expected = run(plain, input);
  const std::vector<float> output = run(scaled, input, [](SpectralFrame& f) {
    f.toPolar(SpectralFrame::kFrequencies);
    // Magnitudes live in the even slots, so only the level changes; the output must scale by 0.25
    // within 1e-5.
    for (int k = 0; k <= f.halfLength; ++k) f.spectrum[2 * k] *= 0.25f;
    f.fromPolar(SpectralFrame::kFrequencies);
  });
  for (size_t t = 0; t < input.size(); ++t) {
    ASSERT_NEAR(output[t], 0.25f * expected[t], 1e-5) << "sample " << t;
  }
}

}  // namespace
