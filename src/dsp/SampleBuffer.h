#pragma once

#include <memory>

// The output slots every processor, engine and stream exposes: slot 0 left (or
// mono), slot 1 right. Owners write a slot before its value matters; the slots
// start at 0 so that an unused right slot of a mono frame is still defined.
class SampleBuffer {
 public:
  explicit SampleBuffer(int slotCount)
      : storage_(slotCount > 0 ? new float[slotCount]() : nullptr),
        count(slotCount),
        samples(storage_.get()) {}

  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

 private:
  std::unique_ptr<float[]> storage_;

 public:
  const int count;
  float* const samples;
};

// One slot holding a value that must be passed by address (a constant
// amplitude, an increment, a derived signal).
class SampleSlot : public SampleBuffer {
 public:
  explicit SampleSlot(float value) : SampleBuffer(1) { samples[0] = value; }
};
