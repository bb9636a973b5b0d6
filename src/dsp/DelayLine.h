#pragma once

#include <memory>

#include "dsp/SampleBuffer.h"

// A fixed delay of `length` samples (>= 1): processSample() leaves in
// samples[0] the input of `length` calls ago, 0 during the first `length` calls.
class DelayLine : public SampleBuffer {
 public:
  // Throws BaseError for a length below 1.
  explicit DelayLine(int length);

  void processSample(const float* input) noexcept {
    samples[0] = ring_[ringIndex_];
    ring_[ringIndex_] = *input;
    if (++ringIndex_ == length_) ringIndex_ = 0;
  }

  int length() const noexcept { return length_; }

 private:
  std::unique_ptr<float[]> ring_;
  int ringIndex_ = 0;
  int length_;
};
