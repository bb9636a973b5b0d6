/*
 * Tests ButterworthFilter, a second-order low- or high-pass section. It covers the coefficients
 * against the bilinear-transform formula in double rounded to float, DC gain, the
 * difference-equation recursion, steady-state sine gain against the analytic magnitude, impulse
 * decay, pass-through at or above Nyquist, rejected constructor arguments and the starting state.
 * The helpers feed one sample per processSample call and read each output from samples[0].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "SoundFixtures.h"
#include "base/BaseError.h"
#include "dsp/ButterworthFilter.h"
#include "dsp/DspConstants.h"

namespace {

using Mode = ButterworthFilter::Mode;

std::vector<float> run(ButterworthFilter& filter, const std::vector<float>& input) {
  std::vector<float> output;
  output.reserve(input.size());
  for (float x : input) {
    filter.processSample(&x);
    output.push_back(filter.samples[0]);
  }
  return output;
}

// Magnitude of the bilinear-transformed Butterworth section at toneHz.
double expectedGain(Mode mode, double rate, double cutoffHz, double toneHz) {
  // Prewarped frequency ratio: at the cutoff tan/tan is 1, giving gain 1/sqrt(2) ≈ 0.707, the 3 dB
  // point.
  const double ratio = std::tan(kPi * toneHz / rate) / std::tan(kPi * cutoffHz / rate);
  // High-pass mirrors low-pass by using the reciprocal ratio.
  const double r = mode == Mode::LowPass ? ratio : 1.0 / ratio;
  return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

// Steady-state amplitude of the filter's answer to a unit sine, measured by
// projection over whole periods after one second of settling.
double measuredGain(ButterworthFilter& filter, int rate, double toneHz) {
  // One second of settling. The span of rate / 10 samples holds whole periods of any tone that is
  // a multiple of 10 Hz; for example, 2000 Hz at 48000 gives 4800 samples, exactly 200 periods.
  const int settle = rate;
  const int span = rate / 10;  // the tones below are multiples of 10 Hz
  double sumSin = 0, sumCos = 0;
  for (int n = 0; n < settle + span; ++n) {
    const double phase = kTwoPi * toneHz * n / rate;
    const float x = static_cast<float>(std::sin(phase));
    filter.processSample(&x);
    if (n >= settle) {
      sumSin += filter.samples[0] * std::sin(phase);
      sumCos += filter.samples[0] * std::cos(phase);
    }
  }
  // For an output A·sin(phase + φ), the sine and cosine sums over whole periods are A·cos φ·span/2
  // and A·sin φ·span/2, so their hypot times 2 / span gives A.
  return 2.0 / span * std::hypot(sumSin, sumCos);
}

TEST(ButterworthFilterCoefficients, LowPassAtQuarterRateHasUnitC) {
  const ButterworthFilter filter(44100, 11025.0f, Mode::LowPass);
  // At a quarter of the rate, tan(π/4) = 1, so k = 1 and a0 = 1 / (1 + √2 + 1). Also b1 = 2(1 −
  // 1)·a0 = 0 and b2 = (2 − √2)·a0.
  const double a0 = 1.0 / (2.0 + std::sqrt(2.0));
  EXPECT_FLOAT_EQ(filter.a0(), a0);
  EXPECT_FLOAT_EQ(filter.a1(), 2 * a0);
  EXPECT_FLOAT_EQ(filter.a2(), a0);
  EXPECT_NEAR(filter.b1(), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(filter.b2(), (2.0 - std::sqrt(2.0)) * a0);
}

TEST(ButterworthFilterCoefficients, HighPassAtQuarterRateMirrorsLowPass) {
  const ButterworthFilter filter(44100, 11025.0f, Mode::HighPass);
  const double a0 = 1.0 / (2.0 + std::sqrt(2.0));
  EXPECT_FLOAT_EQ(filter.a0(), a0);
  // Only a1 changes sign from the low-pass case.
  EXPECT_FLOAT_EQ(filter.a1(), -2 * a0);
  EXPECT_FLOAT_EQ(filter.a2(), a0);
  EXPECT_NEAR(filter.b1(), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(filter.b2(), (2.0 - std::sqrt(2.0)) * a0);
}

struct SectionCase {
  int rate;
  float cutoffHz;
};

// Cutoffs from a few hundred Hz up: far lower ones keep the formula's float
// coefficients too, but their rounding moves the poles noticeably.
const SectionCase kSections[] = {{44100, 11025}, {44100, 1000}, {44100, 200},
                                 {48000, 7000},  {8000, 3000},  {96000, 20000}};

TEST(ButterworthFilterCoefficients, AreTheDoubleFormulaRoundedToFloat) {
  // Includes extremes such as 1 Hz and cutoffs one hertz below Nyquist, checked for exact float
  // equality rather than with a tolerance.
  static const SectionCase kCases[] = {{44100, 11025}, {44100, 1000}, {44100, 50},
                                       {22050, 1},     {8000, 3999},  {44100, 22049}};
  for (const SectionCase& c : kCases) {
    for (Mode mode : {Mode::LowPass, Mode::HighPass}) {
      const ButterworthFilter f(c.rate, c.cutoffHz, mode);
      const double t = std::tan(c.cutoffHz * (kPi / c.rate));
      // Low-pass uses k = 1 / t and high-pass uses k = t, so one set of formulas serves both
      // modes.
      const double k = mode == Mode::HighPass ? t : 1.0 / t;
      const double a0 = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
      const double sign = mode == Mode::HighPass ? -1.0 : 1.0;
      EXPECT_EQ(f.a0(), static_cast<float>(a0));
      EXPECT_EQ(f.a1(), static_cast<float>(sign * 2.0 * a0));
      EXPECT_EQ(f.a2(), static_cast<float>(a0));
      const double b1 =
          mode == Mode::HighPass ? 2.0 * (k * k - 1.0) * a0 : 2.0 * (1.0 - k * k) * a0;
      EXPECT_EQ(f.b1(), static_cast<float>(b1));
      EXPECT_EQ(f.b2(), static_cast<float>((1.0 - std::sqrt(2.0) * k + k * k) * a0));
    }
  }
}

TEST(ButterworthFilterCoefficients, LowPassHasUnitGainAtDc) {
  for (const SectionCase& c : kSections) {
    const ButterworthFilter f(c.rate, c.cutoffHz, Mode::LowPass);
    // At DC z = 1, so the gain is (a0 + a1 + a2) / (1 + b1 + b2).
    const double dc = (double(f.a0()) + f.a1() + f.a2()) / (1.0 + f.b1() + f.b2());
    // Float coefficients: the denominator 1 + b1 + b2 is small at low cutoffs.
    EXPECT_NEAR(dc, 1.0, 1e-4) << c.rate << " Hz rate, cutoff " << c.cutoffHz;
  }
}

TEST(ButterworthFilterCoefficients, HighPassHasZeroGainAtDc) {
  for (const SectionCase& c : kSections) {
    const ButterworthFilter f(c.rate, c.cutoffHz, Mode::HighPass);
    // With a1 = −2·a0 (scaling by 2 rounds the same in float) and a2 = a0, the sum cancels
    // exactly, so exact equality holds.
    EXPECT_EQ(f.a0() + f.a1() + f.a2(), 0.0f) << c.rate << " Hz rate, cutoff " << c.cutoffHz;
  }
}

TEST(ButterworthFilterProcessing, FollowsTheDirectFormTwoRecursion) {
  ButterworthFilter filter(44100, 3000.0f, Mode::LowPass);
  const std::vector<float> input = noise(2000, 7, 1.0f);
  const std::vector<float> output = run(filter, input);
  // The same section as a difference equation on the stored coefficients.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t n = 0; n < input.size(); ++n) {
    const double y = filter.a0() * input[n] + filter.a1() * x1 + filter.a2() * x2 -
                     filter.b1() * y1 - filter.b2() * y2;
    ASSERT_NEAR(output[n], y, 1e-5) << "sample " << n;
    x2 = x1;
    x1 = input[n];
    y2 = y1;
    y1 = y;
  }
}

struct ResponseCase {
  const char* name;
  Mode mode;
  int rate;
  float cutoffHz;
  double toneHz;
};

class ButterworthResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(ButterworthResponse, SineGainMatchesTheSectionsMagnitude) {
  const ResponseCase& c = GetParam();
  ButterworthFilter filter(c.rate, c.cutoffHz, c.mode);
  const double expected = expectedGain(c.mode, c.rate, c.cutoffHz, c.toneHz);
  // 0.1% relative plus 1e-5 absolute covers stopband tones. For example, the low-pass at 12000 Hz
  // has ratio ≈ 1 / 0.1317 ≈ 7.6 and expected gain ≈ 0.0173.
  EXPECT_NEAR(measuredGain(filter, c.rate, c.toneHz), expected, 1e-3 * expected + 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, ButterworthResponse,
    testing::Values(
        ResponseCase{"LowPassPassesToneWellBelowCutoff", Mode::LowPass, 48000, 2000, 100},
        ResponseCase{"LowPassIsThreeDbDownAtCutoff", Mode::LowPass, 48000, 2000, 2000},
        ResponseCase{"LowPassStopsToneWellAboveCutoff", Mode::LowPass, 48000, 2000, 12000},
        ResponseCase{"HighPassStopsToneWellBelowCutoff", Mode::HighPass, 48000, 2000, 100},
        ResponseCase{"HighPassIsThreeDbDownAtCutoff", Mode::HighPass, 48000, 2000, 2000},
        ResponseCase{"HighPassPassesToneWellAboveCutoff", Mode::HighPass, 48000, 2000, 12000},
        ResponseCase{"LowPassJustBelowNyquistPassesMidTone", Mode::LowPass, 44100, 22049, 1000},
        ResponseCase{"LowCutoffLowPass", Mode::LowPass, 44100, 200, 50}),
    [](const testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

TEST(ButterworthFilterProcessing, ImpulseResponseDecays) {
  for (Mode mode : {Mode::LowPass, Mode::HighPass}) {
    for (const SectionCase& c : kSections) {
      ButterworthFilter filter(c.rate, c.cutoffHz, mode);
      // Two seconds of samples with a unit impulse first; the last 100 outputs must be finite and
      // below 1e-6.
      std::vector<float> impulse(c.rate * 2, 0.0f);
      impulse[0] = 1.0f;
      const std::vector<float> response = run(filter, impulse);
      float tail = 0.0f;
      for (size_t n = response.size() - 100; n < response.size(); ++n) {
        ASSERT_TRUE(std::isfinite(response[n]));
        tail = std::max(tail, std::abs(response[n]));
      }
      EXPECT_LT(tail, 1e-6f) << (mode == Mode::LowPass ? "low" : "high") << "-pass " << c.rate
                             << " Hz rate, cutoff " << c.cutoffHz;
    }
  }
}

struct PassThroughCase {
  int rate;
  float cutoffHz;
};

TEST(ButterworthFilterNyquist, LowPassAtOrAboveHalfTheRatePassesInputUnchanged) {
  static const PassThroughCase kCases[] = {
      {44100, 22050.0f}, {44100, 30000.0f}, {8000, 4000.0f}, {44101, 22050.5f}, {48000, 1e9f}};
  const std::vector<float> input = noise(5000, 11, 1.0f);
  for (const PassThroughCase& c : kCases) {
    ButterworthFilter filter(c.rate, c.cutoffHz, Mode::LowPass);
    EXPECT_EQ(run(filter, input), input) << c.rate << " Hz rate, cutoff " << c.cutoffHz;
  }
}

TEST(ButterworthFilterNyquist, LowPassJustBelowHalfTheRateStillFilters) {
  // 22050 is just below 44101 / 2 = 22050.5, so the section is not the identity.
  ButterworthFilter filter(44101, 22050.0f, Mode::LowPass);
  EXPECT_NE(filter.a0(), 1.0f);
  EXPECT_NE(filter.b2(), 0.0f);
}

TEST(ButterworthFilterConstruction, RefusesUnknownModeRateAndCutoff) {
  static const struct {
    int rate;
    float cutoffHz;
    int mode;
  } kCases[] = {{44100, 1000.0f, -1},         {44100, 1000.0f, 2},
                {0, 1000.0f, Mode::LowPass},  {-44100, 1000.0f, Mode::HighPass},
                {44100, 0.0f, Mode::LowPass}, {44100, -5.0f, Mode::HighPass},
                {44100, NAN, Mode::LowPass}};
  for (const auto& c : kCases) {
    EXPECT_THROW(ButterworthFilter(c.rate, c.cutoffHz, c.mode), BaseError)
        << c.rate << " Hz rate, cutoff " << c.cutoffHz << ", mode " << c.mode;
  }
}

TEST(ButterworthFilterConstruction, StartsWithZeroStateAndWritesSlotZero) {
  ButterworthFilter filter(44100, 1000.0f, Mode::LowPass);
  EXPECT_EQ(filter.count, 1);
  const float zero = 0.0f;
  filter.processSample(&zero);
  EXPECT_EQ(filter.samples[0], 0.0f);
  const float one = 1.0f;
  filter.processSample(&one);
  // With zero history, input 1 meets only the a0 term, so the first output is a0.
  EXPECT_EQ(filter.samples[0], filter.a0()) << "first output of a step is a0";
}

}  // namespace
