#include "dsp/SpectralFrame.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "base/BaseError.h"
#include "dsp/DspConstants.h"
#include "dsp/Fft.h"

namespace {

// Refuses what the frame cannot run before anything is allocated; returns N.
int checkedFrameLength(int frameLength, int overlap, int stretchPercent, int sampleRate) {
  if (frameLength < 4 || (frameLength & (frameLength - 1)) != 0) {
    throw BaseError(
        formatText("Spectral frame length %d is not a power of two of at least 4.", frameLength));
  }
  if (overlap < 0) throw BaseError(formatText("Spectral frame overlap %d is negative.", overlap));
  if (stretchPercent < 100) {
    throw BaseError("Spectral frame stretch below 100 % is not supported.");
  }
  if (static_cast<long long>(frameLength) * (stretchPercent / 100) > INT_MAX) {
    throw BaseError(formatText("Spectral frame stretch %d %% is too large.", stretchPercent));
  }
  if (sampleRate <= 0) {
    throw BaseError(formatText("Spectral frame sample rate %d is not positive.", sampleRate));
  }
  return frameLength;
}

std::unique_ptr<float[]> zeros(int count) {
  return std::make_unique<float[]>(static_cast<size_t>(count));  // value-initialised
}

}  // namespace

SpectralFrame::SpectralFrame(int length, int windowCode, int overlap, int stretchPercent,
                             int sampleRate)
    : SampleBuffer(1),
      frameLength(checkedFrameLength(length, overlap, stretchPercent, sampleRate)),
      halfLength(frameLength / 2),
      hop(frameLength / (overlap + 1)),
      outputLength(frameLength * (stretchPercent / 100)),
      // The stretch only lengthens the output ring (below 100 % is refused), so
      // I stays at hop and D becomes hop * (k - 1) for k > 1.
      synthesisHop(hop),
      analysisHop(outputLength > frameLength ? hop * (stretchPercent / 100) - hop : hop),
      frequencyFactor(static_cast<float>(sampleRate / (analysisHop * kTwoPi))),
      phaseFactor(static_cast<float>(synthesisHop * kTwoPi / sampleRate)),
      binWidth(static_cast<float>(static_cast<double>(sampleRate) / frameLength)),
      frameStorage_(zeros(frameLength)),
      spectrumStorage_(zeros(frameLength + 2)),
      inputRing_(zeros(frameLength)),
      outputRing_(zeros(outputLength)),
      lastPhase_(zeros(halfLength + 1)),
      phaseSum_(zeros(halfLength + 1)),
      frame(frameStorage_.get()),
      spectrum(spectrumStorage_.get()),
      analysisWindow(windowCode, frameLength, frameLength, 1, 1),
      synthesisWindow(windowCode, frameLength, frameLength, 1, 1) {
  prepareFft(halfLength);  // so that no transform allocates on the per-sample path
  // One turn of the frequency mode's running phase, in its units (Hz times
  // hops): the angle is phaseSum * phaseFactor. Infinite when hop is 0, which
  // never reduces the sum.
  frequencyTurn_ = kTwoPi / static_cast<double>(phaseFactor);
}

SpectralFrame::~SpectralFrame() = default;

void SpectralFrame::analyse() noexcept {
  // The last N inputs in time order, oldest first: inputPosition_ is the oldest.
  const float* window = analysisWindow.data();
  const float* ring = inputRing_.get();
  const int older = frameLength - inputPosition_;
  for (int j = 0; j < older; ++j) frame[j] = window[j] * ring[inputPosition_ + j];
  for (int j = older; j < frameLength; ++j) frame[j] = window[j] * ring[j - older];
  realFft(frame, halfLength, 1);
  frameReady_ = true;
}

void SpectralFrame::resynthesize() noexcept {
  realFft(frame, halfLength, 0);
  overlapAdd(frame);
  frameReady_ = false;
}

void SpectralFrame::overlapAdd(const float* signal) noexcept {
  // The frame's first sample lands on the slot read next (outputLength = N) or
  // N slots later per extra hundred percent.
  int a = outputPosition_ - frameLength;
  if (a < 0) a += outputLength;
  const float* window = synthesisWindow.data();
  float* ring = outputRing_.get();
  const int first = std::min(frameLength, outputLength - a);
  for (int i = 0; i < first; ++i) ring[a + i] += window[i] * signal[i];
  for (int i = first; i < frameLength; ++i) ring[i - first] += window[i] * signal[i];
}

// Batches. Pushing and popping stay on the caller's thread in sample order;
// only the transforms between them, which read and write nothing but their own
// spectrum, move to the pool. The overlap-adds then run in the order the
// spectra formed, so every output sum is made in the same order as sample by
// sample.
namespace {

// Batch room per frame, in floats: bounds the memory of short hops and long frames.
constexpr int kBatchFloats = 1 << 20;
constexpr int kLeastBatchRoom = 8;
// Tasks per pool thread and batch: a few each, so that a thread slowed by
// another process does not hold up the rest for long.
constexpr int kTasksPerThread = 4;

}  // namespace

int SpectralFrame::gather(const float* input, int count) {
  if (batchRoom_ == 0) {
    batchRoom_ = std::max(kLeastBatchRoom, kBatchFloats / frameLength);
    batch_.resize(static_cast<size_t>(batchRoom_) * static_cast<size_t>(frameLength));
    formedAt_.resize(static_cast<size_t>(batchRoom_));
  }
  batchCount_ = 0;
  float* ring = inputRing_.get();
  for (int i = 0; i < count;) {
    // pushSample() for the samples up to the next spectrum, copied in runs.
    const int take = std::min(count - i, std::max(hop - hopCounter_, 1));
    for (int k = 0; k < take;) {
      const int run = std::min(take - k, frameLength - inputPosition_);
      std::copy(input + i + k, input + i + k + run, ring + inputPosition_);
      inputPosition_ += run;
      if (inputPosition_ == frameLength) inputPosition_ = 0;
      k += run;
    }
    i += take;
    hopCounter_ += take;
    if (hopCounter_ < hop) break;  // the input ended first
    hopCounter_ = 0;
    // The last N inputs in time order, as analyse() reads them.
    float* slot = batch_.data() + static_cast<size_t>(batchCount_) * frameLength;
    std::copy(ring + inputPosition_, ring + frameLength, slot);
    std::copy(ring, ring + inputPosition_, slot + (frameLength - inputPosition_));
    formedAt_[static_cast<size_t>(batchCount_)] = i - 1;
    if (++batchCount_ == batchRoom_) return i;
  }
  return count;
}

void SpectralFrame::transform(int j, int lane, const Edit* edit) {
  float* spectrumFrame = batch_.data() + static_cast<size_t>(j) * frameLength;
  const float* window = analysisWindow.data();
  for (int k = 0; k < frameLength; ++k) spectrumFrame[k] = window[k] * spectrumFrame[k];
  realFft(spectrumFrame, halfLength, 1);
  if (!edit) return;
  if (*edit) (*edit)(lane, spectrumFrame);
  realFft(spectrumFrame, halfLength, 0);
  // The products overlapAdd() would make, each rounded to a float as there.
  const float* synthesis = synthesisWindow.data();
  for (int k = 0; k < frameLength; ++k) spectrumFrame[k] = synthesis[k] * spectrumFrame[k];
}

void SpectralFrame::addWindowed(const float* products) noexcept {
  int a = outputPosition_ - frameLength;
  if (a < 0) a += outputLength;
  float* ring = outputRing_.get();
  const int first = std::min(frameLength, outputLength - a);
  for (int i = 0; i < first; ++i) ring[a + i] += products[i];
  for (int i = first; i < frameLength; ++i) ring[i - first] += products[i];
}

void SpectralFrame::scatter(float* output, int count) noexcept {
  float* ring = outputRing_.get();
  int i = 0;
  for (int j = 0; j <= batchCount_; ++j) {
    // popSample() up to the sample that formed spectrum j, copied in runs;
    // that sample's pop then adds the spectrum.
    const int end = j < batchCount_ ? formedAt_[static_cast<size_t>(j)] + 1 : count;
    while (i < end) {
      const int run = std::min(end - i, outputLength - outputPosition_);
      std::copy(ring + outputPosition_, ring + outputPosition_ + run, output + i);
      std::fill(ring + outputPosition_, ring + outputPosition_ + run, 0.0f);
      outputPosition_ += run;
      if (outputPosition_ == outputLength) outputPosition_ = 0;
      i += run;
    }
    if (j < batchCount_) addWindowed(batch_.data() + static_cast<size_t>(j) * frameLength);
  }
}

void SpectralFrame::runBatch(std::span<const Lane> lanes, int count, WorkerPool& pool,
                             const Edit* edit, const Visit* visit,
                             const std::function<void()>& alongside) {
  // It runs with the first transforms, or on its own when no spectrum forms.
  bool alongsideLeft = static_cast<bool>(alongside);
  if (lanes.empty()) {
    if (alongsideLeft) alongside();
    return;
  }
  const SpectralFrame& lead = *lanes[0].frame;
  for (const Lane& lane : lanes) {
    const SpectralFrame& f = *lane.frame;
    // An analysis leaves its last spectrum pending for good; a pass must not.
    if (f.frameLength != lead.frameLength || f.hop != lead.hop ||
        f.hopCounter_ != lead.hopCounter_ || (edit && f.frameReady_)) {
      throw BaseError("Spectral frames batched together must run in step.");
    }
  }
  const int laneCount = static_cast<int>(lanes.size());
  if (pool.threads() == 1) {
    // One thread gains nothing from a batch: the per-sample calls, lane by lane.
    if (alongsideLeft) alongside();
    for (int l = 0; l < laneCount; ++l) {
      SpectralFrame& f = *lanes[l].frame;
      const float* input = lanes[l].input;
      for (int i = 0; i < count; ++i) {
        const bool formed = f.pushSample(&input[i]);
        if (visit) {
          if (formed) (*visit)(l, f.frame);
          continue;
        }
        if (formed && *edit) (*edit)(l, f.frame);
        f.popSample();
        lanes[l].output[i] = f.samples[0];
      }
    }
    return;
  }
  for (int done = 0; done < count;) {
    // Frames in step fill their batches on the same sample.
    const int pushed = lanes[0].frame->gather(lanes[0].input + done, count - done);
    for (int l = 1; l < laneCount; ++l) lanes[l].frame->gather(lanes[l].input + done, pushed);
    const int perLane = lead.batchCount_;
    const int spectra = perLane * laneCount;
    if (spectra > 0) {
      const int tasks = std::min(spectra, pool.threads() * kTasksPerThread);
      // Task 0, claimed first, is the one alongside, if still to run.
      const int extra = alongsideLeft ? 1 : 0;
      alongsideLeft = false;
      pool.run(tasks + extra, [&](int task) {
        if (task < extra) {
          alongside();
          return;
        }
        const int t = task - extra;
        const int begin = static_cast<int>(static_cast<int64_t>(spectra) * t / tasks);
        const int end = static_cast<int>(static_cast<int64_t>(spectra) * (t + 1) / tasks);
        for (int s = begin; s < end; ++s) {
          lanes[s / perLane].frame->transform(s % perLane, s / perLane, edit);
        }
      });
    }
    for (int l = 0; l < laneCount; ++l) {
      SpectralFrame& f = *lanes[l].frame;
      if (visit) {
        for (int j = 0; j < perLane; ++j)
          (*visit)(l, f.batch_.data() + static_cast<size_t>(j) * f.frameLength);
      } else {
        f.scatter(lanes[l].output + done, pushed);
      }
    }
    done += pushed;
  }
  if (alongsideLeft) alongside();
}

void SpectralFrame::passBlock(std::span<const Lane> lanes, int count, WorkerPool& pool,
                              const Edit& edit, const std::function<void()>& alongside) {
  runBatch(lanes, count, pool, &edit, nullptr, alongside);
}

void SpectralFrame::analyseBlock(std::span<const Lane> lanes, int count, WorkerPool& pool,
                                 const Visit& visit, const std::function<void()>& alongside) {
  runBatch(lanes, count, pool, nullptr, &visit, alongside);
}

// Polar conversion. It dominates the vocoder (six conversions of N/2 + 1 bins per
// hop), so the bins run through loops the compiler vectorises: magnitudes
// exactly, in double precision; phases and their sines and cosines by
// polynomials in float, within a few units in the last place (about 2e-7 rad).
// Bins 0 and N/2 take the same arithmetic one at a time.
namespace {

// Float heads of the circle constants with their tails, head + tail = the value
// to about 1e-15: subtracting the head from a nearby float is exact, so the
// tail then carries the rest.
constexpr float kTwoPiHead = 6.28318548f;
constexpr float kTwoPiTail = -1.74845553e-7f;
constexpr float kPiHead = 3.14159274f;  // the float just above pi
constexpr float kPiTail = -8.74227766e-8f;
constexpr float kHalfPiHead = 1.57079637f;
constexpr float kHalfPiTail = -4.37113883e-8f;
constexpr float kQuarterPiHead = 0.785398185f;
constexpr float kQuarterPiTail = -2.18556941e-8f;
constexpr float kTanEighthPi = 0.414213568f;
constexpr float kTwoOverPi = 0.636619747f;
// pi/2 in three parts of few bits, so that q times each part is exact for the
// small quadrant counts q met here.
constexpr float kHalfPi1 = 1.5703125f;
constexpr float kHalfPi2 = 4.83751297e-4f;
constexpr float kHalfPi3 = 7.54979013e-8f;
// Adding and subtracting 1.5 * 2^23 (float) or 1.5 * 2^52 (double) rounds to the
// nearest integer, ties to even, for magnitudes below 2^22 or 2^51.
constexpr float kRoundFloat = 12582912.0f;
constexpr double kRoundDouble = 6755399441055744.0;

// sqrt(re^2 + im^2): the squares of floats are exact in double and the sum
// rounds once, so the float result is hypot's.
[[gnu::always_inline]] inline float magnitudeOf(float re, float im) {
  const double r = re;
  const double i = im;
  return static_cast<float>(std::sqrt(r * r + i * i));
}

// atan2(y, x) in float: the octant reduces the argument to |t| <= tan(pi/8),
// where an odd polynomial of degree 9 holds atan to 2e-7.
[[gnu::always_inline]] inline float atan2Of(float y, float x) {
  const float ax = std::fabs(x);
  const float ay = std::fabs(y);
  const float most = ax > ay ? ax : ay;
  const float least = ax > ay ? ay : ax;
  // Above tan(pi/8): atan(least / most) = pi/4 + atan((least - most) / (least + most)).
  // Every candidate is computed and then chosen, so that the loops stay free of branches.
  const bool upper = least > kTanEighthPi * most;
  const float difference = least - most;
  const float total = least + most;
  const float numerator = upper ? difference : least;
  const float denominator = upper ? total : most;
  const float t = numerator / (denominator > 0.0f ? denominator : 1.0f);  // 0 at the origin
  const float z = t * t;
  const float p = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
                   3.33329491539e-1f) *
                      z * t +
                  t;
  const float shifted = (p + kQuarterPiTail) + kQuarterPiHead;
  const float r1 = upper ? shifted : p;
  const float complement = (kHalfPiHead - r1) + kHalfPiTail;
  const float r2 = ay > ax ? complement : r1;
  const float supplement = (kPiHead - r2) + kPiTail;
  const float r3 = x < 0.0f ? supplement : r2;
  return std::copysign(r3, y);
}

// sin and cos of a float angle within a few thousand radians (here within about
// +-pi): quadrant reduction by pi/2, then polynomials on [-pi/4, pi/4].
[[gnu::always_inline]] inline void sinCosOf(float angle, float& sine, float& cosine) {
  const float shifted = angle * kTwoOverPi + kRoundFloat;
  const float q = shifted - kRoundFloat;
  // The quadrant modulo 4 is in the low bits of the shifted value (1.5 * 2^23 is a
  // multiple of 4); no float-to-int conversion, which a NaN could not survive.
  const uint32_t quadrant = std::bit_cast<uint32_t>(shifted);
  const float r = ((angle - q * kHalfPi1) - q * kHalfPi2) - q * kHalfPi3;
  const float z = r * r;
  const float s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
  const float c =
      ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
      0.5f * z + 1.0f;
  const bool swap = (quadrant & 1u) != 0;
  const float sq = swap ? c : s;
  const float cq = swap ? s : c;
  const float negativeSq = -sq;
  const float negativeCq = -cq;
  sine = (quadrant & 2u) != 0 ? negativeSq : sq;
  cosine = ((quadrant + 1u) & 2u) != 0 ? negativeCq : cq;
}

// One bin of toPolar: magnitude, and the phase step since the last frame in
// which the bin was non-zero, wrapped into [-pi, pi], times `scale` plus
// `offset` (the frequency mode's Hz per radian and k * binWidth).
[[gnu::always_inline]] inline void polarBin(float re, float im, float& magnitude, float& step,
                                            float& lastPhase, float scale, float offset) {
  const float m = magnitudeOf(re, im);
  const float phase = -atan2Of(im, re);
  const float d = phase - lastPhase;
  // d lies within +-2 pi: one turn at most. Beyond +-pi as the float just past pi.
  const float down = (d - kTwoPiHead) - kTwoPiTail;
  const float up = (d + kTwoPiHead) + kTwoPiTail;
  const float wrapped = d >= kPiHead ? down : (d <= -kPiHead ? up : d);
  const bool silent = m == 0.0f;
  magnitude = m;
  lastPhase = silent ? lastPhase : phase;
  step = (silent ? 0.0f : wrapped) * scale + offset;
}

// The running phase less whole turns once it leaves [-turn/2, turn/2].
// Deliberate: left to grow, the float sum of a steady tone loses the phase within
// seconds to a minute and an untouched pass no longer reproduces its input;
// within half a turn nothing changes. An infinite turn (hop 0) never reduces.
[[gnu::always_inline]] inline float keptWithinHalfTurn(float sum, double turn) {
  const double x = sum;
  const double turns = x / turn;
  const double rounded = (turns + kRoundDouble) - kRoundDouble;
  const double whole = std::fabs(turns) < 2251799813685248.0 ? rounded : turns;
  const float reduced = static_cast<float>(x - turn * whole);
  return std::fabs(x) > 0.5 * turn ? reduced : sum;
}

// One bin of fromPolar: advances the running phase by the step less `offset`,
// and writes magnitude * (cos, -sin) of the running phase times `factor`.
[[gnu::always_inline]] inline void cartesianBin(float magnitude, float step, float& phaseSum,
                                                float& re, float& im, float offset, float factor,
                                                double turn) {
  phaseSum = keptWithinHalfTurn((phaseSum + step) - offset, turn);
  float sine, cosine;
  sinCosOf(phaseSum * factor, sine, cosine);
  re = magnitude * cosine;
  im = -(magnitude * sine);
}

// Bins first ... end - 1 of the packed spectrum (none of them DC or Nyquist).
__attribute__((target_clones("avx2", "default"))) void polarBins(const float* __restrict frame,
                                                                 float* __restrict spectrum,
                                                                 float* __restrict lastPhase,
                                                                 int first, int end, float scale,
                                                                 float binOffset) {
  for (int k = first; k < end; ++k) {
    polarBin(frame[2 * k], frame[2 * k + 1], spectrum[2 * k], spectrum[2 * k + 1], lastPhase[k],
             scale, static_cast<float>(k) * binOffset);
  }
}

__attribute__((target_clones("avx2", "default"))) void cartesianBins(
    const float* __restrict spectrum, float* __restrict frame, float* __restrict phaseSum,
    int first, int end, float binOffset, float factor, double turn) {
  for (int k = first; k < end; ++k) {
    cartesianBin(spectrum[2 * k], spectrum[2 * k + 1], phaseSum[k], frame[2 * k], frame[2 * k + 1],
                 static_cast<float>(k) * binOffset, factor, turn);
  }
}

}  // namespace

void SpectralFrame::toPolar(int mode) noexcept {
  // Phase differences are the frequency mode with a unit scale and no bin offset.
  const bool frequencies = mode == kFrequencies;
  const float scale = frequencies ? frequencyFactor : 1.0f;
  const float binOffset = frequencies ? binWidth : 0.0f;
  float* last = lastPhase_.get();
  // DC and Nyquist are real: frame[0] and frame[1].
  polarBin(frame[0], 0.0f, spectrum[0], spectrum[1], last[0], scale, 0.0f);
  polarBins(frame, spectrum, last, 1, halfLength, scale, binOffset);
  polarBin(frame[1], 0.0f, spectrum[2 * halfLength], spectrum[2 * halfLength + 1], last[halfLength],
           scale, static_cast<float>(halfLength) * binOffset);
}

void SpectralFrame::fromPolar(int mode) noexcept {
  const bool frequencies = mode == kFrequencies;
  const float binOffset = frequencies ? binWidth : 0.0f;
  const float factor = frequencies ? phaseFactor : 1.0f;
  const double turn = frequencies ? frequencyTurn_ : kTwoPi;
  float* sums = phaseSum_.get();
  cartesianBins(spectrum, frame, sums, 1, halfLength, binOffset, factor, turn);
  // DC and Nyquist keep only their real parts; frame[1] is Nyquist's.
  float im;
  cartesianBin(spectrum[0], spectrum[1], sums[0], frame[0], im, 0.0f, factor, turn);
  float nyquist;
  cartesianBin(spectrum[2 * halfLength], spectrum[2 * halfLength + 1], sums[halfLength], nyquist,
               im, static_cast<float>(halfLength) * binOffset, factor, turn);
  frame[1] = nyquist;
}
