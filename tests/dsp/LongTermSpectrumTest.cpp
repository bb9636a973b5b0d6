#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "SoundFixtures.h"
#include "dsp/LongTermSpectrum.h"

namespace {

constexpr int kRate = 48000;

std::vector<float> sine(int64_t count, double hz, float amplitude) {
  std::vector<float> out(static_cast<size_t>(count));
  for (int64_t t = 0; t < count; ++t)
    out[t] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t / kRate));
  return out;
}

size_t loudestBin(const std::vector<float>& db) {
  return static_cast<size_t>(std::max_element(db.begin(), db.end()) - db.begin());
}

std::vector<float> averaged(const std::vector<float>& samples, int blockLength) {
  WelchAverager averager;
  for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(blockLength)) {
    const int count = static_cast<int>(std::min<size_t>(blockLength, samples.size() - at));
    averager.add(samples.data() + at, count);
  }
  return averager.db();
}

}  // namespace

TEST(WelchAverager, ATonePeaksInTheBinOfItsFrequencyAtItsLevel) {
  const double binHz = static_cast<double>(kRate) / kLongTermFftSize;
  struct Case {
    double hz;
    float amplitude;
  };
  for (const Case c :
       {Case{1000.0, 0.5f}, Case{50.0, 0.25f}, Case{17000.0, 1.0f}, Case{binHz * 300, 0.5f}}) {
    SCOPED_TRACE(c.hz);
    const std::vector<float> db = averaged(sine(kRate * 2, c.hz, c.amplitude), 1000);
    ASSERT_EQ(db.size(), static_cast<size_t>(kLongTermFftSize / 2 + 1));
    const size_t peak = loudestBin(db);
    EXPECT_NEAR(static_cast<double>(peak) * binHz, c.hz, binHz);
    // Hann's scalloping loss is at most 1.42 dB between bins.
    const double expected = 20.0 * std::log10(c.amplitude);
    EXPECT_LE(db[peak], expected + 0.05);
    EXPECT_GE(db[peak], expected - 1.5);
    // Far from the tone there is next to nothing.
    const size_t far = peak > 1000 ? peak - 1000 : peak + 1000;
    EXPECT_LT(db[far], expected - 80.0);
  }
  // A tone on a bin's centre, in whole frames (no padded tail), reads its level exactly.
  const std::vector<float> centred = averaged(sine(kLongTermFftSize * 6, binHz * 300, 0.5f), 4096);
  EXPECT_NEAR(centred[300], 20.0 * std::log10(0.5), 0.01);
}

TEST(WelchAverager, WhiteNoiseIsFlatAcrossTheBand) {
  const std::vector<float> db = averaged(noise(kRate * 20, 7, 0.5f), 777);
  // Uniform noise of amplitude a has power a^2/3 spread over N/2 bins; read on
  // a sine's scale (twice the power) through Hann's 1.5 bins of noise bandwidth.
  const double binPower = 0.25 / 3.0 / (kLongTermFftSize / 2) * 3.0;
  const double expected = 10.0 * std::log10(binPower);
  // Bands of 64 bins from 100 Hz to 20 kHz: each band's mean power is within a dB or two.
  const double binHz = static_cast<double>(kRate) / kLongTermFftSize;
  for (int start = static_cast<int>(100 / binHz); start + 64 < static_cast<int>(20000 / binHz);
       start += 64) {
    double power = 0.0;
    for (int k = start; k < start + 64; ++k) power += std::pow(10.0, db[k] / 10.0);
    EXPECT_NEAR(10.0 * std::log10(power / 64.0), expected, 1.5) << "from bin " << start;
  }
}

TEST(WelchAverager, BlockLengthsDoNotChangeTheResult) {
  const std::vector<float> samples = noise(30000, 3, 0.3f);
  const std::vector<float> whole = averaged(samples, static_cast<int>(samples.size()));
  for (const int block : {1, 100, 4096, 8192, 8193}) {
    const std::vector<float> pieces = averaged(samples, block);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t k = 0; k < whole.size(); ++k) ASSERT_EQ(pieces[k], whole[k]) << block << " " << k;
  }
}

TEST(WelchAverager, ShortSoundsAndTheTailAreCounted) {
  // Far shorter than a frame: padded, still found.
  EXPECT_NEAR(loudestBin(averaged(sine(1000, 3000.0, 0.5f), 1000)) * kRate /
                  static_cast<double>(kLongTermFftSize),
              3000.0, 12.0);
  // A tone only in the last few thousand samples, which no whole frame reaches.
  std::vector<float> samples(static_cast<size_t>(kLongTermFftSize * 3), 0.0f);
  const std::vector<float> tail = sine(3000, 6000.0, 0.5f);
  std::copy(tail.begin(), tail.end(), samples.end() - 3000);
  const std::vector<float> db = averaged(samples, 512);
  EXPECT_NEAR(loudestBin(db) * kRate / static_cast<double>(kLongTermFftSize), 6000.0, 12.0);
  // Silence, and nothing at all, read as silence.
  for (const std::vector<float>& quiet : {std::vector<float>(5000, 0.0f), std::vector<float>{}}) {
    WelchAverager averager;
    averager.add(quiet.data(), static_cast<int>(quiet.size()));
    for (const float level : averager.db()) ASSERT_EQ(level, kSilentDb);
  }
}

TEST(LogFrequencyAxis, KeepsAPeakAtItsFrequencyAndAFlatCurveFlat) {
  const double binHz = static_cast<double>(kRate) / kLongTermFftSize;
  const std::vector<float> db = averaged(sine(kRate, 2000.0, 0.5f), 4096);
  const int points = 400;
  const std::vector<float> axis = onLogFrequencyAxis(db, binHz, 20.0, kRate / 2.0, points);
  ASSERT_EQ(axis.size(), static_cast<size_t>(points));
  const double peakHz =
      logAxisFrequency(20.0, kRate / 2.0, points, static_cast<int>(loudestBin(axis)));
  EXPECT_NEAR(std::log2(peakHz / 2000.0), 0.0, 0.02);
  EXPECT_DOUBLE_EQ(logAxisFrequency(20.0, kRate / 2.0, points, 0), 20.0);
  EXPECT_NEAR(logAxisFrequency(20.0, kRate / 2.0, points, points - 1), kRate / 2.0, 1e-6);

  // Flat stays flat, where steps are narrower than a point (interpolated) and wider (averaged).
  const std::vector<float> flat(1025, -30.0f);
  for (const float level : onLogFrequencyAxis(flat, 10.0, 5.0, 20000.0, 300))
    ASSERT_NEAR(level, -30.0f, 1e-3);
  // Beyond the curve's end: its last value.
  const std::vector<float> ramp = {-10.0f, -20.0f};
  const std::vector<float> beyond = onLogFrequencyAxis(ramp, 100.0, 200.0, 400.0, 3);
  for (const float level : beyond) EXPECT_FLOAT_EQ(level, -20.0f);
  // Between two points the dB values are interpolated.
  EXPECT_NEAR(onLogFrequencyAxis(ramp, 100.0, 50.0, 50.0, 1)[0], -15.0f, 1e-4);
}
