/*
 * Tests TableOscillator on 256-point sine and sawtooth tables. processSample takes pointers to an
 * amplitude and to an increment in table points. It subtracts one table length if the phase has
 * reached the end, reads the table by linear interpolation at the current phase, writes the value
 * times the amplitude to samples[0], and then adds the increment. The tests cover quadrant values,
 * scaling, the start phase given in degrees, interpolation into the guard point, exact stepping,
 * and increments of a whole table length or more.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/DspConstants.h"
#include "dsp/FunctionTable.h"
#include "dsp/TableOscillator.h"

namespace {

constexpr int kTableSize = 256;

// Waveform tables as the ring modulator builds them.
struct OscillatorFixture : testing::Test {
  const FunctionTable sine{FunctionTable::kSine, kTableSize, -1, 1, 1};
  const FunctionTable sawtooth{FunctionTable::kSawtooth, kTableSize, -1, 1, 1};

  // Drives count samples at a fixed increment and amplitude, collecting samples[0] after each one.
  static std::vector<float> run(TableOscillator& oscillator, float increment, int count,
                                float amplitude = 1.0f) {
    std::vector<float> output;
    for (int n = 0; n < count; ++n) {
      oscillator.processSample(&amplitude, &increment);
      output.push_back(oscillator.samples[0]);
    }
    return output;
  }
};

TEST_F(OscillatorFixture, QuarterTableIncrementStepsThroughSineQuadrants) {
  TableOscillator oscillator(&sine, 0);
  // An increment of 64 is a quarter of the table, so the sine moves one quadrant per sample,
  // starting at phase 0.
  const std::vector<float> output = run(oscillator, 64.0f, 9);
  const float expected[] = {0, 1, 0, -1, 0, 1, 0, -1, 0};
  for (int n = 0; n < 9; ++n) EXPECT_NEAR(output[n], expected[n], 1e-6) << "sample " << n;
}

TEST_F(OscillatorFixture, ScalesByTheAmplitude) {
  TableOscillator oscillator(&sine, 0);
  const std::vector<float> output = run(oscillator, 64.0f, 4, 0.5f);
  EXPECT_NEAR(output[1], 0.5f, 1e-6);
  EXPECT_NEAR(output[3], -0.5f, 1e-6);
}

// The index is degrees · 256 / 180, truncated: 45 gives 64 and 179 gives 254.57, truncated to 254.
// Angles of 180 or more, and negative angles, start at 0.
TEST_F(OscillatorFixture, StartPhaseInDegreesBelowHalfTurnOnly) {
  static const struct {
    int degrees;
    float index;
  } kCases[] = {{0, 0}, {45, 64}, {90, 128}, {179, 254}, {180, 0}, {200, 0}, {-5, 0}};
  for (const auto& c : kCases) {
    TableOscillator oscillator(&sawtooth, c.degrees);
    EXPECT_EQ(oscillator.phase(), c.index) << c.degrees << " degrees";
    // With an increment of 0 the first output is exactly the table point at the start index.
    const std::vector<float> output = run(oscillator, 0.0f, 1);
    EXPECT_EQ(output[0], sawtooth.data()[static_cast<int>(c.index)]) << c.degrees << " degrees";
  }
}

TEST_F(OscillatorFixture, InterpolatesLinearlyBetweenPoints) {
  // The sawtooth of 256 is exact: -1 + l / 128.
  TableOscillator oscillator(&sawtooth, 0);
  const std::vector<float> output = run(oscillator, 0.25f, 4);
  // A step of 0.25 reads a quarter of the way along each interval: −1 + 0.25n / 128.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(output[n], -1.0f + 0.25f * n / 128.0f) << n;
}

TEST_F(OscillatorFixture, LastIntervalInterpolatesIntoTheGuardPoint) {
  TableOscillator oscillator(&sawtooth, 0);
  // The first sample reads phase 0; the second reads 255.5, which falls in the last interval.
  const std::vector<float> output = run(oscillator, 255.5f, 2);
  // Halfway between t[255] = 1 - 1/128 and the guard t[256] = 1.
  EXPECT_EQ(output[1], 1.0f - 0.5f / 128.0f);
}

TEST_F(OscillatorFixture, IncrementBelowTableSizeWrapsWithOneSubtraction) {
  // The reference steps exactly as the oscillator's arithmetic is defined.
  for (float increment : {0.0f, 1.0f, 5.8049887f, 100.3f, 255.99f}) {
    TableOscillator oscillator(&sine, 0);
    const float* t = sine.data();
    float phase = 0.0f;
    for (int n = 0; n < 20000; ++n) {
      // The reference wraps before reading, as the oscillator does, so an increment below 256
      // never needs more than one subtraction.
      if (phase >= kTableSize) phase -= kTableSize;
      const int i = static_cast<int>(phase);
      const float f = phase - static_cast<float>(i);
      // The same float expression as the oscillator's, so the comparison can be exact.
      const float expected = (t[i] + (t[i + 1] - t[i]) * f) * 1.0f;
      const float one = 1.0f;
      oscillator.processSample(&one, &increment);
      ASSERT_EQ(oscillator.samples[0], expected) << "increment " << increment << " sample " << n;
      phase += increment;
    }
  }
}

struct AliasCase {
  const char* name;
  double frequencyHz;
  double rate;
  double aliasHz;  // where the tone lands after sampling
};

class OscillatorAbove : public OscillatorFixture, public testing::WithParamInterface<AliasCase> {};

TEST_P(OscillatorAbove, SampleRateStaysInTableAndAliases) {
  const AliasCase& c = GetParam();
  // The increment is 256 · f / rate: 22050 Hz at 8000 gives 705.6 points, more than one table per
  // sample.
  const float increment = static_cast<float>(kTableSize * c.frequencyHz / c.rate);
  ASSERT_GE(increment, kTableSize);
  TableOscillator oscillator(&sine, 0);
  const float amplitude = 1.0f;
  const int count = static_cast<int>(c.rate);  // one second
  int crossings = 0;
  float previous = 0.0f;
  double idealPhase = 0.0;
  for (int n = 0; n < count; ++n) {
    oscillator.processSample(&amplitude, &increment);
    const float y = oscillator.samples[0];
    ASSERT_LE(std::abs(y), 1.0f) << "sample " << n;
    // Above the table size, one subtraction cannot bring the phase under 256, so it is only held
    // below 256 plus one increment.
    ASSERT_LT(oscillator.phase(), kTableSize + increment) << "sample " << n;
    if (n < 200) {
      // For the first 200 samples, interpolating a 256-point table must stay within 2e-3 of the
      // true sine.
      EXPECT_NEAR(y, std::sin(kTwoPi * idealPhase / kTableSize), 2e-3) << "sample " << n;
    }
    idealPhase = std::fmod(idealPhase + increment, kTableSize);
    // A sign change between successive samples counts as one zero crossing.
    if (n > 0 && (previous < 0.0f) != (y < 0.0f)) ++crossings;
    previous = y;
  }
  // A tone of F Hz crosses zero 2F times a second.
  EXPECT_NEAR(crossings / 2.0, c.aliasHz, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, OscillatorAbove,
                         testing::Values(AliasCase{"CdRateToneAtTelephoneRate", 22050, 8000, 1950},
                                         AliasCase{"JustAboveTheRate", 8100, 8000, 100},
                                         AliasCase{"ManyTableLengthsPerSample", 22050, 1000, 50}),
                         [](const testing::TestParamInfo<AliasCase>& info) {
                           return info.param.name;
                         });

TEST_F(OscillatorFixture, IncrementOfWholeTableLengthsHoldsTheStartPoint) {
  for (float increment : {256.0f, 512.0f, 2560.0f}) {
    // Ninety degrees starts at index 128. Whole multiples of 256 bring the phase back to 128 every
    // sample, where the sawtooth is −1 + 128 / 128 = 0.
    TableOscillator oscillator(&sawtooth, 90);
    for (float y : run(oscillator, increment, 50)) {
      ASSERT_EQ(y, sawtooth.data()[128]) << "increment " << increment;
    }
  }
}

}  // namespace
