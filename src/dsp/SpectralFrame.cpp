#include "dsp/SpectralFrame.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/DspConstants.h"
#include "dsp/Fft.h"
#include "framework/BaseError.h"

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
  // The frame's first sample lands on the slot read next (outputLength = N) or
  // N slots later per extra hundred percent.
  int a = outputPosition_ - frameLength;
  if (a < 0) a += outputLength;
  const float* window = synthesisWindow.data();
  float* ring = outputRing_.get();
  const int first = std::min(frameLength, outputLength - a);
  for (int i = 0; i < first; ++i) ring[a + i] += window[i] * frame[i];
  for (int i = first; i < frameLength; ++i) ring[i - first] += window[i] * frame[i];
  frameReady_ = false;
}

void SpectralFrame::binToPolar(int k, float re, float im, bool frequencies) noexcept {
  const float magnitude =
      static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)));
  spectrum[2 * k] = magnitude;
  float d = 0.0f;
  if (magnitude != 0.0f) {
    const float phase =
        static_cast<float>(-std::atan2(static_cast<double>(im), static_cast<double>(re)));
    d = phase - lastPhase_[k];
    lastPhase_[k] = phase;
    while (d > kPi) d -= kTwoPi;
    while (d < -kPi) d += kTwoPi;
  }
  spectrum[2 * k + 1] = frequencies ? d * frequencyFactor + static_cast<float>(k) * binWidth : d;
}

void SpectralFrame::toPolar(int mode) noexcept {
  const bool frequencies = mode == kFrequencies;
  binToPolar(0, frame[0], 0.0f, frequencies);
  for (int k = 1; k < halfLength; ++k) binToPolar(k, frame[2 * k], frame[2 * k + 1], frequencies);
  binToPolar(halfLength, frame[1], 0.0f, frequencies);
}

float SpectralFrame::binAngle(int k, bool frequencies) noexcept {
  if (frequencies) {
    const float sum = phaseSum_[k] + spectrum[2 * k + 1] - static_cast<float>(k) * binWidth;
    phaseSum_[k] = keptWithinHalfTurn(sum, frequencyTurn_);
    return phaseSum_[k] * phaseFactor;
  }
  phaseSum_[k] = keptWithinHalfTurn(phaseSum_[k] + spectrum[2 * k + 1], kTwoPi);
  return phaseSum_[k];
}

float SpectralFrame::keptWithinHalfTurn(float sum, double turn) noexcept {
  // Deliberate: the running phase is reduced by whole turns once it leaves
  // [-turn/2, turn/2]. Left to grow, the float sum of a steady tone loses the
  // phase within seconds to a minute and an untouched pass no longer
  // reproduces its input; within half a turn nothing changes.
  if (!(std::abs(sum) > 0.5 * turn)) return sum;
  return static_cast<float>(sum - turn * std::nearbyint(sum / turn));
}

void SpectralFrame::fromPolar(int mode) noexcept {
  const bool frequencies = mode == kFrequencies;
  // DC: its imaginary slot is frame[1], which the Nyquist bin fills below.
  frame[0] =
      static_cast<float>(spectrum[0] * std::cos(static_cast<double>(binAngle(0, frequencies))));
  for (int k = 1; k < halfLength; ++k) {
    const double m = spectrum[2 * k];
    const double angle = binAngle(k, frequencies);
    frame[2 * k] = static_cast<float>(m * std::cos(angle));
    frame[2 * k + 1] = static_cast<float>(-m * std::sin(angle));
  }
  const double angle = binAngle(halfLength, frequencies);
  frame[1] = static_cast<float>(spectrum[2 * halfLength] * std::cos(angle));
}
