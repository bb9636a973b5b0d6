#pragma once

#include "dsp/SampleBuffer.h"

// A second-order Butterworth low-pass or high-pass section in direct form II.
// Coefficients are computed in double precision and stored as floats; the state
// is float. processSample() takes one input sample and leaves the output in
// samples[0]. A low-pass section whose cutoff is at or above half the sample
// rate is the identity (the formula would put a double pole on the unit circle).
class ButterworthFilter : public SampleBuffer {
 public:
  enum Mode : int { HighPass = 0, LowPass = 1 };

  // Throws BaseError for a mode other than HighPass or LowPass, a sample rate
  // <= 0, or a cutoff that is not above 0 Hz.
  ButterworthFilter(int sampleRate, float cutoffHz, int mode);
  virtual ~ButterworthFilter();

  void processSample(const float* input) noexcept {
    const float w = *input - b1_ * w1_ - b2_ * w2_;
    const float y = a0_ * w + a1_ * w1_ + a2_ * w2_;
    w2_ = w1_;
    w1_ = w;
    samples[0] = y;
  }

  float a0() const noexcept { return a0_; }
  float a1() const noexcept { return a1_; }
  float a2() const noexcept { return a2_; }
  float b1() const noexcept { return b1_; }
  float b2() const noexcept { return b2_; }

 private:
  void computeCoefficients(int sampleRate, float cutoffHz, int mode);

  float a0_ = 0.0f;
  float a1_ = 0.0f;
  float a2_ = 0.0f;
  float b1_ = 0.0f;
  float b2_ = 0.0f;
  float w1_ = 0.0f;
  float w2_ = 0.0f;
};
