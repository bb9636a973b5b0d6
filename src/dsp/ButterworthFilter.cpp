#include "dsp/ButterworthFilter.h"

#include <cmath>

#include "base/BaseError.h"
#include "dsp/DspConstants.h"

ButterworthFilter::ButterworthFilter(int sampleRate, float cutoffHz, int mode) : SampleBuffer(1) {
  if (mode != HighPass && mode != LowPass) {
    throw BaseError(formatText("Unknown filter mode %d.", mode));
  }
  if (sampleRate <= 0) throw BaseError(formatText("Invalid filter sample rate %d.", sampleRate));
  // Zero would make C infinite (low-pass) or put the poles on z = 1 (high-pass).
  if (!(cutoffHz > 0.0f)) throw BaseError("Filter cutoff must be above 0 Hz.");
  computeCoefficients(sampleRate, cutoffHz, mode);
}

ButterworthFilter::~ButterworthFilter() = default;

void ButterworthFilter::computeCoefficients(int sampleRate, float cutoffHz, int mode) {
  if (mode == LowPass && cutoffHz >= sampleRate / 2.0) {
    // At Nyquist and above the exact section is the identity, while the float
    // recursion of the formula's double pole on the unit circle grows without bound.
    a0_ = 1.0f;
    return;
  }
  const double sqrt2 = std::sqrt(2.0);
  const double k = kPi / sampleRate;
  const double t = std::tan(cutoffHz * k);
  const double c = mode == HighPass ? t : 1.0 / t;
  const double a0 = 1.0 / (1.0 + sqrt2 * c + c * c);
  a0_ = static_cast<float>(a0);
  a1_ = static_cast<float>(mode == HighPass ? -2.0 * a0 : 2.0 * a0);
  a2_ = a0_;
  b1_ = static_cast<float>(mode == HighPass ? 2.0 * (c * c - 1.0) * a0 : 2.0 * (1.0 - c * c) * a0);
  b2_ = static_cast<float>((1.0 - sqrt2 * c + c * c) * a0);
}
