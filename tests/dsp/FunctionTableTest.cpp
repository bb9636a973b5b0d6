/*
 * Tests FunctionTable, which fills size points plus one guard point with a window or waveform
 * chosen by code, either raw or normalized. It also tests valueAt, the name lookups, besselI0 and
 * the pi constants. The constructor takes code, size, normalize length, synthesis and sum step, in
 * that order. A negative normalize length keeps the raw values. Windows leave the guard at 0, and
 * waveforms fill it with the start of the next period. Expected values are computed in double,
 * using std::cyl_bessel_i as an independent Bessel reference.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/BaseError.h"
#include "dsp/DspConstants.h"
#include "dsp/FunctionTable.h"

namespace {

constexpr float kWindowTolerance = 2e-7f;  // one float rounding of values up to 1
constexpr int kRaw = -1;                   // normalization length that keeps raw values

// I0 from the standard library, in double: an independent reference.
double referenceI0(double x) {
  return std::cyl_bessel_i(0.0, x);
}

// The count may be size + 1 to include the guard point.
std::vector<float> tableValues(const FunctionTable& table, int count) {
  return std::vector<float>(table.data(), table.data() + count);
}

// ---------------------------------------------------------------------------
// Small raw tables with hand-computable values.

struct SmallTableCase {
  const char* name;
  int code;
  std::vector<double> expected;  // the S points; the guard is checked separately
};

class SmallRawTable : public testing::TestWithParam<SmallTableCase> {};

TEST_P(SmallRawTable, HasTheClosedFormValues) {
  const SmallTableCase& c = GetParam();
  const int size = static_cast<int>(c.expected.size());
  // Every case is built raw, with synthesis 1 and sum step 1, so the values are the bare window.
  const FunctionTable table(c.code, size, kRaw, 1, 1);
  ASSERT_EQ(table.size(), size);
  for (int l = 0; l < size; ++l) {
    EXPECT_NEAR(table.data()[l], c.expected[l], kWindowTolerance) << "point " << l;
  }
  EXPECT_EQ(table.data()[size], 0.0f) << "windows leave the guard point at 0";
}

// For Kaiser, r = 1 - 4d^2/(S-1)^2, where d is the distance from the peak at S/2 and beta is 6.8.
// At S = 5, point 1 is one step from point 2, so r = 1 - 4/16 = 0.75. At S = 4, r = 1 - 4/9 = 5/9.
const double kKaiser5Side = referenceI0(6.8 * std::sqrt(0.75)) / referenceI0(6.8);
const double kKaiser4Side = referenceI0(6.8 * std::sqrt(5.0 / 9.0)) / referenceI0(6.8);

// Hand checks at point 1 of 5, where cos(pi/2) = 0: Hamming gives 0.54 and Blackman gives 0.42 +
// 0.08*cos(pi) = 0.34. For the even triangle of 4 points, the rise 2l/3 gives 2/3 at l = 1.
// Because (S-1)/2 rounds down to 1, l = 2 takes 2 - 4/3 = 2/3 as well, which makes the top flat.
INSTANTIATE_TEST_SUITE_P(
    Windows, SmallRawTable,
    testing::Values(
        SmallTableCase{"Hamming5", FunctionTable::kHamming, {0.08, 0.54, 1, 0.54, 0.08}},
        SmallTableCase{"VonHann5", FunctionTable::kVonHann, {0, 0.5, 1, 0.5, 0}},
        SmallTableCase{"Blackman5", FunctionTable::kBlackman, {0, 0.34, 1, 0.34, 0}},
        SmallTableCase{"BlackmanHarris5",
                       FunctionTable::kBlackmanHarris,
                       {0.00006, 0.21747, 1, 0.21747, 0.00006}},
        SmallTableCase{"TriangleOddSize", FunctionTable::kTriangle, {0, 0.5, 1, 0.5, 0}},
        SmallTableCase{
            "TriangleEvenSizeHasFlatTop", FunctionTable::kTriangle, {0, 2.0 / 3.0, 2.0 / 3.0, 0}},
        SmallTableCase{"Rectangle4", FunctionTable::kRectangle, {1, 1, 1, 1}},
        SmallTableCase{"KaiserOddSizeIsSymmetric",
                       FunctionTable::kKaiser,
                       {0, kKaiser5Side, 1, kKaiser5Side, 0}},
        SmallTableCase{"KaiserEvenSizeForcesLastPointToZero",
                       FunctionTable::kKaiser,
                       {0, kKaiser4Side, 1, 0}}),
    [](const testing::TestParamInfo<SmallTableCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Every window over a realistic size against its formula in double precision.

struct WindowFormulaCase {
  const char* name;
  int code;
  std::function<double(int l, int size)> formula;
};

double cosineSum(int l, int size, double c0, double c1, double c2, double c3) {
  // The period is size - 1, so the first and last points fall on the same phase and the window is
  // symmetric.
  const double w = kTwoPi / (size - 1);
  return c0 - c1 * std::cos(l * w) + c2 * std::cos(2 * l * w) - c3 * std::cos(3 * l * w);
}

class WindowFormula : public testing::TestWithParam<WindowFormulaCase> {};

TEST_P(WindowFormula, MatchesDoublePrecisionFormulaAtEveryPoint) {
  const WindowFormulaCase& c = GetParam();
  // The sizes include an odd one, where there is a single central peak, and even ones.
  for (int size : {16, 1023, 1024}) {
    const FunctionTable table(c.code, size, kRaw, 1, 1);
    for (int l = 0; l < size; ++l) {
      ASSERT_NEAR(table.data()[l], c.formula(l, size), 1e-6) << "size " << size << " point " << l;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowFormula,
    testing::Values(
        WindowFormulaCase{"Hamming", FunctionTable::kHamming,
                          [](int l, int s) { return cosineSum(l, s, 0.54, 0.46, 0, 0); }},
        WindowFormulaCase{"VonHann", FunctionTable::kVonHann,
                          [](int l, int s) { return cosineSum(l, s, 0.5, 0.5, 0, 0); }},
        WindowFormulaCase{"Blackman", FunctionTable::kBlackman,
                          [](int l, int s) { return cosineSum(l, s, 0.42, 0.5, 0.08, 0); }},
        WindowFormulaCase{
            "BlackmanHarris", FunctionTable::kBlackmanHarris,
            [](int l, int s) { return cosineSum(l, s, 0.35875, 0.48829, 0.14128, 0.01168); }},
        WindowFormulaCase{"Triangle", FunctionTable::kTriangle,
                          [](int l, int s) {
                            const double x = 2.0 * l / (s - 1);
                            // Integer division of (s - 1)/2 decides which side of the peak the
                            // point is on.
                            return l <= (s - 1) / 2 ? x : 2.0 - x;
                          }},
        WindowFormulaCase{"Rectangle", FunctionTable::kRectangle, [](int, int) { return 1.0; }},
        WindowFormulaCase{"Kaiser", FunctionTable::kKaiser,
                          [](int l, int s) {
                            // Kaiser's end points are forced to 0 rather than taken from the
                            // formula.
                            if (l == 0 || l == s - 1) return 0.0;
                            // s / 2 rounds down. For even s the peak sits right of centre, and the
                            // first point and the mirror of the last are not equal.
                            const double d = l - s / 2;  // distance from the peak at S / 2
                            const double r = 1.0 - 4.0 * d * d / ((s - 1.0) * (s - 1.0));
                            return referenceI0(6.8 * std::sqrt(r)) / referenceI0(6.8);
                          }}),
    [](const testing::TestParamInfo<WindowFormulaCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Waveforms fill the guard point too.

TEST(FunctionTableWaveform, SquareIsHalfPlusHalfMinusWithPositiveGuard) {
  const FunctionTable table(FunctionTable::kSquare, 256, kRaw, 1, 1);
  for (int l = 0; l < 128; ++l) EXPECT_EQ(table.data()[l], 1.0f) << l;
  for (int l = 128; l < 256; ++l) EXPECT_EQ(table.data()[l], -1.0f) << l;
  // The guard repeats point 0, the start of the next period.
  EXPECT_EQ(table.data()[256], 1.0f);
}

TEST(FunctionTableWaveform, SquareOfOddSizeHasShorterPositiveHalf) {
  const FunctionTable table(FunctionTable::kSquare, 5, kRaw, 1, 1);
  // With 5 points, 5/2 rounds down to 2 positive points, and the guard is +1.
  EXPECT_EQ(tableValues(table, 6), (std::vector<float>{1, 1, -1, -1, -1, 1}));
}

TEST(FunctionTableWaveform, SineIsOnePeriodWithGuardNearZero) {
  const FunctionTable table(FunctionTable::kSine, 256, kRaw, 1, 1);
  // The step is held in float, so the phase error grows to about 2e-7 at the guard.
  for (int l = 0; l <= 256; ++l) {
    EXPECT_NEAR(table.data()[l], std::sin(kTwoPi * l / 256), 4e-7) << l;
  }
  // The quarter period lands exactly on 1.
  EXPECT_EQ(table.data()[64], 1.0f);
}

TEST(FunctionTableWaveform, SawtoothRampsFromMinusOneByTwoOverSize) {
  // 2 / 256 is exact in float, so the accumulated ramp is exact too.
  const FunctionTable table(FunctionTable::kSawtooth, 256, kRaw, 1, 1);
  // The step 2/256 is 1/128, so point l is -1 + l/128. The guard reaches +1.
  for (int l = 0; l <= 256; ++l) EXPECT_EQ(table.data()[l], -1.0f + l / 128.0f) << l;
}

TEST(FunctionTableWaveform, SawtoothAccumulatesInFloat) {
  // 2 / 3 is inexact: each point is the float sum of the previous one and the step.
  const FunctionTable table(FunctionTable::kSawtooth, 3, kRaw, 1, 1);
  const float step = static_cast<float>(2.0 / 3.0);
  float expected = -1.0f;
  for (int l = 0; l <= 3; ++l) {
    EXPECT_EQ(table.data()[l], expected) << l;
    expected += step;
  }
}

// ---------------------------------------------------------------------------

TEST(FunctionTableUnknownCode, FillsZerosWithOrWithoutNormalization) {
  // These codes name no function. The table is all zeros, guard included, whether or not
  // normalization is asked for.
  for (int code : {0, 4, 7, 20, 28, -1}) {
    for (int normalizeLength : {kRaw, 8}) {
      const FunctionTable table(code, 8, normalizeLength, 1, 1);
      EXPECT_EQ(tableValues(table, 9), std::vector<float>(9, 0.0f))
          << "code " << code << " N " << normalizeLength;
    }
  }
}

// ---------------------------------------------------------------------------
// Normalization rules.

struct NormalizationCase {
  const char* name;
  int size;
  int normalizeLength;
  int synthesis;
  int sumStep;
  float expected;  // RECTANGLE: every point takes this value
};

class RectangleNormalization : public testing::TestWithParam<NormalizationCase> {};

TEST_P(RectangleNormalization, ScalesEveryPointAlike) {
  const NormalizationCase& c = GetParam();
  const FunctionTable table(FunctionTable::kRectangle, c.size, c.normalizeLength, c.synthesis,
                            c.sumStep);
  // ASSERT stops at the first wrong point, so a bad rule reports once rather than 1024 times.
  for (int l = 0; l < c.size; ++l) ASSERT_EQ(table.data()[l], c.expected) << "point " << l;
  EXPECT_EQ(table.data()[c.size], 0.0f) << "the guard is never scaled";
}

// By the ratio s1/(2*s2) tested below, 8 ones with every second point squared give s2 = 4, so
// 8/(2*4) = 1. Analysis gives 2/8 = 0.25. Synthesis at N = 4 gives 8/2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Rules, RectangleNormalization,
    testing::Values(
        // s1 = 1024, then 1 / s2 with s2 = 1024 / 512^2: every point 0.5.
        NormalizationCase{"SpectralFrameWindowIsOneHalf", 1024, 1024, 1, 1, 0.5f},
        NormalizationCase{"RawWhenLengthNegative", 1024, -1, 1, 1, 1.0f},
        NormalizationCase{"AnalysisRuleOnlyScalesByTwoOverSum", 8, 8, 0, 1, 0.25f},
        NormalizationCase{"SynthesisLongerThanFrameScalesBySumOverTwo", 8, 4, 1, 1, 4.0f},
        NormalizationCase{"SumOfSquaresTakesEveryIthPoint", 8, 8, 1, 2, 1.0f},
        NormalizationCase{"ZeroLengthStillNormalizesAnalysis", 8, 0, 0, 1, 0.25f}),
    [](const testing::TestParamInfo<NormalizationCase>& info) { return info.param.name; });

TEST(FunctionTableNormalization, SpectralFrameWindowIsRawTimesSumOverTwiceSumOfSquares) {
  for (int code : kWindowListOrder) {
    const int size = 512;
    const FunctionTable raw(code, size, kRaw, 1, 1);
    const FunctionTable normalized(code, size, size, 1, 1);
    double s1 = 0, s2 = 0;
    for (int l = 0; l < size; ++l) {
      s1 += raw.data()[l];
      s2 += static_cast<double>(raw.data()[l]) * raw.data()[l];
    }
    // With normalize length equal to size, synthesis 1 and step 1, every window is scaled by
    // s1/(2*s2). For the rectangle of 512 points this is 512/1024 = 0.5.
    const double scale = s1 / (2 * s2);
    for (int l = 0; l < size; ++l) {
      // The tolerance is relative to the scale, so windows with small sums are held to the same
      // precision.
      ASSERT_NEAR(normalized.data()[l], raw.data()[l] * scale, 1e-6 * scale)
          << functionName(code) << " point " << l;
    }
  }
}

// ---------------------------------------------------------------------------

TEST(FunctionTableValueAt, WrapsAnyIndexIntoTheTable) {
  const FunctionTable table(FunctionTable::kSawtooth, 8, kRaw, 1, 1);
  const float* t = table.data();
  static const struct {
    int index;
    int expectedPoint;
  } kCases[] = {{0, 0}, {7, 7}, {-1, 7}, {8, 0}, {-8, 0}, {-9, 7}, {19, 3}, {-17, 7}};
  for (const auto& c : kCases) {
    EXPECT_EQ(table.valueAt(c.index), t[c.expectedPoint]) << "index " << c.index;
  }
}

// A size below 2 or a sum step below 1 throws BaseError. Size 2 is accepted.
TEST(FunctionTableConstruction, RefusesSizeBelowTwoAndStepBelowOne) {
  EXPECT_THROW(FunctionTable(FunctionTable::kHamming, 1, kRaw, 1, 1), BaseError);
  EXPECT_THROW(FunctionTable(FunctionTable::kHamming, 0, kRaw, 1, 1), BaseError);
  EXPECT_THROW(FunctionTable(FunctionTable::kHamming, 8, 8, 1, 0), BaseError);
  EXPECT_NO_THROW(FunctionTable(FunctionTable::kHamming, 2, kRaw, 1, 1));
}

TEST(FunctionTableConstruction, MoveKeepsTheValues) {
  FunctionTable original(FunctionTable::kSawtooth, 8, kRaw, 1, 1);
  const std::vector<float> values = tableValues(original, 9);
  // Moving must carry all 9 values, guard included. Move-assigning over a smaller table must also
  // carry the 9 values.
  FunctionTable moved(std::move(original));
  EXPECT_EQ(moved.size(), 8);
  EXPECT_EQ(tableValues(moved, 9), values);
  FunctionTable assigned(FunctionTable::kSine, 4, kRaw, 1, 1);
  assigned = std::move(moved);
  EXPECT_EQ(tableValues(assigned, 9), values);
}

// ---------------------------------------------------------------------------

TEST(BesselI0, IsExactlyOneAtZero) {
  // At 0 the result must be exactly 1, not merely close.
  EXPECT_EQ(besselI0(0.0f), 1.0f);
}

TEST(BesselI0, MatchesTheLibraryFunction) {
  for (float x : {0.25f, 1.0f, 3.0f, 5.888f, 6.8f, 10.0f}) {
    // The tolerance is relative, since I0(10) is about 2800.
    EXPECT_NEAR(besselI0(x), referenceI0(x), 1e-6 * referenceI0(x)) << "x " << x;
  }
}

// ---------------------------------------------------------------------------

TEST(FunctionNames, WindowListIsInDialogOrder) {
  std::vector<std::string> names;
  for (int code : kWindowListOrder) names.emplace_back(functionName(code));
  // The order of kWindowListOrder matters, not just its contents.
  EXPECT_EQ(names, (std::vector<std::string>{"RECTANGLE", "TRIANGLE", "HAMMING", "VON_HANN",
                                             "BLACKMAN", "BLACKMAN_HARRIS", "KAISER"}));
}

TEST(FunctionNames, WaveformListIsInDialogOrder) {
  std::vector<std::string> names;
  for (int code : kWaveformListOrder) names.emplace_back(functionName(code));
  EXPECT_EQ(names, (std::vector<std::string>{"SINE", "SAWTOOTH", "SQUARE"}));
}

TEST(FunctionNames, WindowNamesRoundTripIgnoringCase) {
  for (int code : kWindowListOrder) {
    const std::string name(functionName(code));
    std::string lower = name;
    // The cast to unsigned char keeps std::tolower defined for every char value.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(windowCodeFromName(name), code) << name;
    EXPECT_EQ(windowCodeFromName(lower), code) << lower;
  }
  // Mixed case is accepted too.
  EXPECT_EQ(windowCodeFromName("Von_Hann"), FunctionTable::kVonHann);
}

TEST(FunctionNames, RefusesWhatIsNotAWindow) {
  // Only whole names match: no trimming, prefixes, extensions, spaces for underscores or other
  // spellings. A waveform name is not a window.
  for (const char* name : {"", "SINE", "HAMMINGS", "HAMMIN", "VON HANN", " KAISER", "hanning"}) {
    EXPECT_EQ(windowCodeFromName(name), std::nullopt) << '"' << name << '"';
  }
}

TEST(FunctionNames, WaveformNamesRoundTripIgnoringCase) {
  EXPECT_EQ(waveformCodeFromName("sine"), FunctionTable::kSine);
  EXPECT_EQ(waveformCodeFromName("Sawtooth"), FunctionTable::kSawtooth);
  EXPECT_EQ(waveformCodeFromName("SQUARE"), FunctionTable::kSquare);
  // A window name is refused by the waveform lookup.
  EXPECT_EQ(waveformCodeFromName("HAMMING"), std::nullopt);
}

TEST(FunctionNames, UnknownCodeHasNoName) {
  // Unknown codes give an empty name rather than a placeholder.
  EXPECT_TRUE(functionName(7).empty());
  EXPECT_TRUE(functionName(0).empty());
}

TEST(DspConstants, PiIsFourTimesArcTangentOfOne) {
  // The comparisons are exact, so the constants must equal these double expressions bit for bit.
  EXPECT_EQ(kPi, 4.0 * std::atan(1.0));
  EXPECT_EQ(kTwoPi, 2.0 * (4.0 * std::atan(1.0)));
  EXPECT_EQ(kOneOverTwoPi, 1.0 / (2.0 * (4.0 * std::atan(1.0))));
}

}  // namespace
