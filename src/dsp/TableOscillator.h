#pragma once

#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"

// Reads a waveform table with linear interpolation at a per-sample increment,
// in table samples per output sample (S * F / R for F Hz at rate R). The table
// is not owned and must outlive the oscillator; its guard point is read when
// interpolating past the last point. processSample() leaves the value times
// the amplitude in samples[0].
class TableOscillator : public SampleBuffer {
 public:
  // startPhase in degrees: 0 <= startPhase < 180 starts at index S * startPhase / 180
  // (integer quotient); any other value starts at 0.
  TableOscillator(const FunctionTable* table, int startPhase);

  // Increments must be >= 0; an increment of S or more is reduced into the table.
  void processSample(const float* amplitude, const float* increment) noexcept {
    if (phase_ >= tableSize_) {
      phase_ -= tableSize_;  // the one wrap that every increment below S needs
      if (phase_ >= tableSize_) reducePhase();
    }
    const int i = static_cast<int>(phase_);
    const float f = phase_ - static_cast<float>(i);
    samples[0] = (data_[i] + (data_[i + 1] - data_[i]) * f) * *amplitude;
    phase_ += *increment;
  }

  // Current read position in table samples.
  float phase() const noexcept { return phase_; }

 private:
  void reducePhase() noexcept;

  const float* data_;
  float tableSize_;
  float phase_;
};
