/*
 * Checks smearSpectrum on spectra of bins 0 to a given last index: each bin must end as the
 * largest value over all bins after each is scaled by the factor raised to its distance in bins.
 * This is checked against single peaks, exact float powers of a half, and a brute-force maximum
 * over random spiky spectra.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/SpectralSmear.h"

namespace {

TEST(SpectralSmear, EightyPercentOnOneBinDecaysByPowersOfPointEight) {
  for (int peak : {0, 7, 16}) {
    std::vector<double> p(17, 0.0);
    p[peak] = 3.5;
    // The second argument is the last bin's index, so 16 covers all 17 values, and peaks at 0 and
    // 16 test both edges.
    smearSpectrum(p.data(), 16, 0.8f);
    const double s = 0.8f;  // the smear multiplies as a float
    for (int k = 0; k <= 16; ++k) {
      const double expected = 3.5 * std::pow(s, std::abs(k - peak));
      EXPECT_NEAR(p[k], expected, expected * 1e-14) << "peak " << peak << " bin " << k;
    }
  }
}

TEST(SpectralSmear, FloatSpectraSmearTheSameWay) {
  std::vector<float> p(9, 0.0f);
  p[4] = 1.0f;
  smearSpectrum(p.data(), 8, 0.5f);
  // Powers of a half are exact in float, so the whole vector can be compared for equality.
  EXPECT_EQ(p,
            (std::vector<float>{0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f}));
}

// Per bin, the largest decaying copy of any bin: what one interleaved loop must give.
TEST(SpectralSmear, EqualsTheMaximumOfDecayingCopiesOfEveryBin) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int last : {1, 2, 15, 16, 256}) {
    for (float s : {0.0f, 0.3f, 0.8f, 1.0f}) {
      std::vector<double> p(last + 1);
      // Spiky values, so that far neighbours win in places.
      for (double& v : p) v = std::pow(uniform(generator), 6.0);
      std::vector<double> expected(p.size(), 0.0);
      for (int k = 0; k <= last; ++k) {
        for (int m = 0; m <= last; ++m) {
          // With s = 0, pow(0, 0) is 1, so each bin keeps only itself and the spectrum is
          // unchanged; with s = 1 every bin becomes the global maximum.
          expected[k] = std::max(expected[k], std::pow(double{s}, std::abs(k - m)) * p[m]);
        }
      }
      smearSpectrum(p.data(), last, s);
      for (int k = 0; k <= last; ++k) {
        EXPECT_NEAR(p[k], expected[k], expected[k] * 1e-12) << last << " " << s << " bin " << k;
      }
    }
  }
}

}  // namespace
