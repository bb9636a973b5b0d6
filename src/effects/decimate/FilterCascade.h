#pragma once

#include <climits>
#include <cstring>

#include "dsp/ButterworthFilter.h"

// Nine identical Butterworth sections in cascade, for one or two channels.
//
// Run as a wavefront: at tick t, section k of each channel works on sample
// t − k, so the section steps of one tick are independent and run side by side
// in vector lanes (one lane per section and channel; each tick hands every
// lane's output one lane on). Each section still sees exactly the samples, in
// exactly the order, and with exactly the float arithmetic of
// ButterworthFilter::processSample, so the result is bit for bit that of the
// plain per-sample cascade.
namespace cascade_detail {
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int Int8 __attribute__((vector_size(32)));
template <int Width>
struct Vectors;
template <>
struct Vectors<4> {
  using F = Float4;
  using I = Int4;
};
template <>
struct Vectors<8> {
  using F = Float8;
  using I = Int8;
};
}  // namespace cascade_detail

template <int Channels>
class FilterCascade {
 public:
  static constexpr int kSections = 9;

  FilterCascade(int sampleRate, float cutoffHz, int mode) {
    const ButterworthFilter section(sampleRate, cutoffHz, mode);
    float a0[kLanes], a1[kLanes], a2[kLanes], b1[kLanes], b2[kLanes];
    int first[kLanes], input[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
      const int channel = lane / kChannelLanes;
      const int k = lane % kChannelLanes;
      const bool real = channel < Channels && k < kSections;
      a0[lane] = real ? section.a0() : 0.0f;
      a1[lane] = real ? section.a1() : 0.0f;
      a2[lane] = real ? section.a2() : 0.0f;
      b1[lane] = real ? section.b1() : 0.0f;
      b2[lane] = real ? section.b2() : 0.0f;
      // The tick at which a lane meets a block's first sample; padding never does.
      first[lane] = real ? k : INT_MAX / 2;
      input[lane] = real && k == 0 ? -1 : 0;
    }
    std::memcpy(a0_, a0, sizeof a0);
    std::memcpy(a1_, a1, sizeof a1);
    std::memcpy(a2_, a2, sizeof a2);
    std::memcpy(b1_, b1, sizeof b1);
    std::memcpy(b2_, b2, sizeof b2);
    std::memcpy(first_, first, sizeof first);
    std::memcpy(isInput_, input, sizeof input);
  }

  // Filters n samples of each channel in place (`right` unused for one channel).
  void process(float* left, float* right, int n) noexcept {
    if (n > 0) run(this, left, right, n, nullptr, nullptr, nullptr, 0);
  }

  // Filters two independent blocks with two cascades at once: their dependency
  // chains interleave, which nearly halves the time of running them in turn.
  static void processPair(FilterCascade& a, float* aLeft, float* aRight, int aCount,
                          FilterCascade& b, float* bLeft, float* bRight, int bCount) noexcept {
    run(&a, aLeft, aRight, aCount > 0 ? aCount : 0, &b, bLeft, bRight, bCount > 0 ? bCount : 0);
  }

 private:
  // Each channel's sections sit in their own lanes, padded to whole vectors of 4.
  static constexpr int kChannelLanes = 12;
  static constexpr int kWidth = Channels == 1 ? 4 : 8;
  static constexpr int kLanes = kChannelLanes * Channels;
  static constexpr int kVectors = kLanes / kWidth;
  using Vec = typename cascade_detail::Vectors<kWidth>::F;
  using IVec = typename cascade_detail::Vectors<kWidth>::I;

  // The last lane of `previous` followed by all but the last lane of `current`.
  // (By reference: 8-lane vectors passed by value change the ABI between clones.)
  static __attribute__((always_inline)) void shiftInByOne(const Vec& previous, const Vec& current,
                                                          Vec& out) noexcept {
#if defined(__clang__)
    if constexpr (kWidth == 4) {
      out = __builtin_shufflevector(previous, current, 3, 4, 5, 6);
    } else {
      out = __builtin_shufflevector(previous, current, 7, 8, 9, 10, 11, 12, 13, 14);
    }
#else
    if constexpr (kWidth == 4) {
      out = __builtin_shuffle(previous, current, IVec{3, 4, 5, 6});
    } else {
      out = __builtin_shuffle(previous, current, IVec{7, 8, 9, 10, 11, 12, 13, 14});
    }
#endif
  }

  // One tick: every lane steps once. Masked ticks (the first and last
  // kSections − 1 of a block) leave lanes outside their stretch untouched.
  template <bool Masked>
  __attribute__((always_inline)) inline void tick(int t, int n, float inLeft,
                                                  float inRight) noexcept {
    Vec inputs = {};
    inputs[0] = inLeft;
    Vec carryIn = {};
    for (int j = 0; j < kVectors; ++j) {
      // This vector's inputs: the previous tick's outputs moved one lane on,
      // the first section of each channel taking its new sample instead.
      Vec in;
      shiftInByOne(carryIn, y_[j], in);
      if (Channels == 2 && j == kChannelLanes / kWidth) inputs[kChannelLanes % kWidth] = inRight;
      in = isInput_[j] ? inputs : in;
      if (Channels == 2 && j == kChannelLanes / kWidth) inputs[kChannelLanes % kWidth] = 0.0f;
      inputs[0] = 0.0f;
      carryIn = y_[j];
      const Vec w1 = w1_[j], w2 = w2_[j];
      const Vec w = in - b1_[j] * w1 - b2_[j] * w2;
      y_[j] = a0_[j] * w + a1_[j] * w1 + a2_[j] * w2;
      if (Masked) {
        const IVec since = t - first_[j];
        const IVec active = (since >= 0) & (since < n);
        w2_[j] = active ? w1 : w2;
        w1_[j] = active ? w : w1;
      } else {
        w2_[j] = w1;
        w1_[j] = w;
      }
    }
  }

  __attribute__((always_inline)) float output(int channel) const noexcept {
    const int lane = channel * kChannelLanes + kSections - 1;
    return y_[lane / kWidth][lane % kWidth];
  }

  // One tick of this cascade at tick t of a block of n samples, and its output.
  __attribute__((always_inline)) void step(int t, int n, float* __restrict left,
                                           float* __restrict right) noexcept {
    if (t >= kSections - 1 && t < n) {
      tick<false>(t, n, left[t], Channels == 2 ? right[t] : 0.0f);
    } else if (t < n) {
      tick<true>(t, n, left[t], Channels == 2 ? right[t] : 0.0f);
    } else {
      tick<true>(t, n, 0.0f, 0.0f);
    }
    if (t >= kSections - 1) {
      left[t - (kSections - 1)] = output(0);
      if (Channels == 2) right[t - (kSections - 1)] = output(1);
    }
  }

  __attribute__((target_clones("avx2", "default"))) static void run(FilterCascade* a, float* aLeft,
                                                                    float* aRight, int aCount,
                                                                    FilterCascade* b, float* bLeft,
                                                                    float* bRight,
                                                                    int bCount) noexcept {
    // Working on copies lets the state live in registers: the sample arrays
    // written every tick cannot alias them.
    FilterCascade localA = *a;
    FilterCascade localB = b != nullptr ? *b : *a;
    const int aTicks = aCount + kSections - 1;
    const int bTicks = b != nullptr ? bCount + kSections - 1 : 0;
    const int ticks = aTicks > bTicks ? aTicks : bTicks;
    for (int t = 0; t < ticks; ++t) {
      if (t < aTicks) localA.step(t, aCount, aLeft, aRight);
      if (t < bTicks) localB.step(t, bCount, bLeft, bRight);
    }
    *a = localA;
    if (b != nullptr) *b = localB;
  }

  Vec a0_[kVectors], a1_[kVectors], a2_[kVectors], b1_[kVectors], b2_[kVectors];
  Vec w1_[kVectors] = {}, w2_[kVectors] = {}, y_[kVectors] = {};
  IVec first_[kVectors], isInput_[kVectors];
};
