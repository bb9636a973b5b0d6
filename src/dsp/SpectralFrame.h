#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/Threads.h"
#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"

// The rate the spectral effects give their frames, whatever the file's: it
// only scales the frames' frequency conversion.
inline constexpr int kSpectralFrameRate = 44100;

// The spectral effects' refusal of an overlap below 1 (a hop as long as the frame).
inline constexpr char kOverlapBelowOne[] = "The overlap must be at least 1.";
// And of one not below the number of bands (a hop under one sample).
inline constexpr char kOverlapTooLarge[] = "The overlap must be less than the number of bands.";

// Short-time Fourier analysis and overlap-add resynthesis of one signal, fed
// one sample at a time. It keeps the last N inputs; every `hop` samples it
// windows them (oldest first, no rotation) and leaves their packed spectrum
// (see Fft.h) in `frame`. The caller may edit `frame` directly, or convert it
// to magnitude/phase pairs in `spectrum` with toPolar(), edit those, and
// convert back with fromPolar(). popSample() then resynthesizes the pending
// frame, windows it again and overlap-adds it into the output ring; samples[0]
// holds the output, which is the input delayed by outputLength samples
// (k * N for a stretch of k * 100 %).
//
// Per sample, in this order: pushSample(); if it returned true, optionally
// toPolar() / edits / fromPolar(); then popSample(). Frames built with the same
// N and overlap and fed in step form their spectra on the same call.
//
// Gain of an untouched pass: the sum over the frames covering a sample of the
// product of the two windows, e.g. (overlap + 1) / 4 for RECTANGLE when
// overlap + 1 divides N. All memory is allocated by the constructor; the
// per-sample calls never allocate.
class SpectralFrame : public SampleBuffer {
 public:
  // Modes of toPolar() and fromPolar(); any mode other than kFrequencies means
  // phase differences.
  static constexpr int kPhaseDifferences = 1;  // radians per hop, wrapped to [-pi, pi]
  static constexpr int kFrequencies = 2;       // Hz

  // frameLength N: a power of two >= 4. overlap >= 0: hop = N / (overlap + 1),
  // 0 when overlap + 1 > N (then every sample forms a spectrum). stretchPercent
  // >= 100: only its whole hundreds k count, delaying the output by k * N and
  // scaling the frequency conversion. sampleRate > 0 matters only for kFrequencies.
  // Throws BaseError for values outside these ranges.
  SpectralFrame(int frameLength, int windowCode, int overlap, int stretchPercent, int sampleRate);
  ~SpectralFrame();

  // Stores one input sample; true when a new spectrum has just been formed in `frame`.
  bool pushSample(const float* input) noexcept {
    inputRing_[inputPosition_] = *input;
    if (++inputPosition_ == frameLength) inputPosition_ = 0;
    if (++hopCounter_ < hop) return false;
    hopCounter_ = 0;
    analyse();
    return true;
  }

  // Leaves the next output sample in samples[0], then overlap-adds the pending
  // frame, if any: the frame's first sample comes out on the next call.
  void popSample() noexcept {
    samples[0] = outputRing_[outputPosition_];
    outputRing_[outputPosition_] = 0.0f;
    if (++outputPosition_ == outputLength) outputPosition_ = 0;
    if (frameReady_) resynthesize();
  }

  // Packed spectrum in `frame` -> (magnitude, phase difference or frequency)
  // pairs in `spectrum`. A bin of magnitude 0 gets difference 0 (frequency
  // k * binWidth) and keeps the phase of the last frame in which it was non-zero.
  // Magnitudes are hypot's, rounded once; phases are within 3e-7 rad of atan2's.
  void toPolar(int mode) noexcept;

  // `spectrum` pairs -> packed spectrum in `frame`, accumulating each bin's
  // synthesis phase. Undoes toPolar(): an untouched pass reproduces the frame.
  // Each bin is within 3e-7 of its magnitude of the exact m * (cos, -sin).
  void fromPolar(int mode) noexcept;

  // A spectrum formed by pushSample() that popSample() has not yet resynthesized.
  bool frameReady() const noexcept { return frameReady_; }

  // Many samples at once, for passes in which no spectrum depends on another:
  // the spectra a stretch of samples forms are transformed side by side on a
  // pool, and every value comes out as from the per-sample calls. The frames of
  // one call share N and hop and are fed in step; none may hold a pending
  // spectrum (frameReady()). The first call allocates the frames' batch room.
  struct Lane {
    SpectralFrame* frame;
    const float* input;  // `count` samples pushed
    float* output;       // `count` samples popped; unused by analyseBlock
  };
  // Edits one spectrum in place; called on any thread, for any lane, in any order.
  using Edit = std::function<void(int lane, float* spectrum)>;
  // Reads one spectrum; called on the caller's thread, each lane's in time order.
  using Visit = std::function<void(int lane, const float* spectrum)>;

  // pushSample(), edit(frame) on each spectrum formed, popSample() for each
  // sample of each lane. `edit` may be empty: an untouched pass. `alongside`,
  // if any, runs once on the pool beside the transforms (reading and writing
  // files while the spectra are computed).
  static void passBlock(std::span<const Lane> lanes, int count, WorkerPool& pool, const Edit& edit,
                        const std::function<void()>& alongside = {});
  // pushSample() alone for each sample of each lane, visit(frame) on each spectrum formed.
  static void analyseBlock(std::span<const Lane> lanes, int count, WorkerPool& pool,
                           const Visit& visit, const std::function<void()>& alongside = {});

  const int frameLength;        // N
  const int halfLength;         // N / 2: bins 0 ... halfLength
  const int hop;                // analysis hop in samples; 0 forms a spectrum on every push
  const int outputLength;       // N * (stretchPercent / 100): the delay of the output
  const int synthesisHop;       // I of the frequency conversion
  const int analysisHop;        // D of the frequency conversion
  const float frequencyFactor;  // Hz per radian of phase difference: R / (D * 2 pi)
  const float phaseFactor;      // radians per Hz: I * 2 pi / R
  const float binWidth;         // Hz: R / N

 private:
  void analyse() noexcept;
  void resynthesize() noexcept;
  void overlapAdd(const float* signal) noexcept;
  // Batches: pushes up to `count` samples, keeping each spectrum's input
  // unwindowed in the batch, and stops after the batch's last room fills.
  // Returns the samples pushed.
  int gather(const float* input, int count);
  // Windows and transforms batch spectrum j; with `edit`, edits and resynthesizes
  // it and windows the result for addWindowed().
  void transform(int j, int lane, const Edit* edit);
  // overlapAdd() of a signal the synthesis window has already multiplied.
  void addWindowed(const float* products) noexcept;
  // popSample() for `count` samples, overlap-adding the batch's signals where they formed.
  void scatter(float* output, int count) noexcept;
  static void runBatch(std::span<const Lane> lanes, int count, WorkerPool& pool, const Edit* edit,
                       const Visit* visit, const std::function<void()>& alongside);

  std::unique_ptr<float[]> frameStorage_;
  std::unique_ptr<float[]> spectrumStorage_;
  std::unique_ptr<float[]> inputRing_;   // the last N inputs
  std::unique_ptr<float[]> outputRing_;  // outputLength overlap-add accumulators
  std::unique_ptr<float[]> lastPhase_;   // analysis phase per bin, previous frame
  std::unique_ptr<float[]> phaseSum_;    // running synthesis phase per bin
  int inputPosition_ = 0;                // next slot of inputRing_
  int outputPosition_ = 0;               // next slot of outputRing_
  int hopCounter_ = 0;                   // samples pushed since the last frame
  bool frameReady_ = false;
  double frequencyTurn_ = 0.0;  // phaseSum units per turn in the frequency mode
  std::vector<float> batch_;    // batchRoom_ spectra of N floats
  std::vector<int>
      formedAt_;  // per batch spectrum: the sample, of the gathered ones, that formed it
  int batchRoom_ = 0;
  int batchCount_ = 0;  // spectra gathered

 public:
  // N floats: the windowed input, then its packed spectrum, then the resynthesized frame.
  float* const frame;
  // N + 2 floats: bin k's magnitude at 2k, its phase difference or frequency at 2k + 1.
  float* const spectrum;
  // Both are the window of the code scaled by sum(w) / (2 * sum(w^2)); they are identical.
  const FunctionTable analysisWindow;
  const FunctionTable synthesisWindow;
};
