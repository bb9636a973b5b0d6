/*
 * Builds long-term spectra in dB and moves them between curves. WelchAverager buffers incoming
 * samples in pending_ and transforms each full frame, keeping its second half as the start of the
 * next frame. db() works on copies of the sums and pads any leftover samples into one more frame,
 * so it can be called between add() calls. transform relies on prepareFft from the constructor and
 * writes into the shared work_ buffer. mixedDb averages channels in power, and onLogFrequencyAxis
 * resamples any such curve onto a log axis.
 */
#include "dsp/LongTermSpectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/Fft.h"

namespace {

// Zero, negative and NaN power all read as silence, and very low levels are clamped there too:
// 1e-21 gives -210 dB, which becomes -200.
float toDb(double power) {
  if (!(power > 0.0)) return kSilentDb;
  return std::max(kSilentDb, static_cast<float>(10.0 * std::log10(power)));
}

// This is the inverse of toDb, with kSilentDb mapped back to exactly zero power so silent channels
// add nothing to a mix.
double toPower(float db) {
  return db <= kSilentDb ? 0.0 : std::pow(10.0, static_cast<double>(db) / 10.0);
}

}  // namespace

std::vector<float> LongTermSpectrum::mixedDb() const {
  if (db.empty()) return {};
  // Every channel is read at the first channel's length.
  std::vector<float> mixed(db[0].size());
  for (size_t k = 0; k < mixed.size(); ++k) {
    double power = 0.0;
    for (const auto& channel : db) power += toPower(channel[k]);
    mixed[k] = toDb(power / static_cast<double>(db.size()));
  }
  return mixed;
}

WelchAverager::WelchAverager(int fftSize)
    : size_(fftSize), window_(static_cast<size_t>(fftSize)), sum_(fftSize / 2 + 1, 0.0) {
  pending_.reserve(static_cast<size_t>(fftSize));
  work_.resize(static_cast<size_t>(fftSize));
  double windowSum = 0.0;
  for (int t = 0; t < fftSize; ++t) {
    // Periodic Hann: frames half a window apart sum to a constant.
    window_[t] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / fftSize));
    windowSum += window_[t];
  }
  // The forward transform carries 1/N, so a sine of amplitude A on bin k gives
  // |X[k]| = A/2 * windowSum / N; doubling and dividing out the window's mean
  // reads A back.
  const double mean = windowSum / fftSize;
  // The factor of 4 is the doubling squared; dividing by mean squared removes the window's loss of
  // level.
  scale_ = 4.0 / (mean * mean);
  prepareFft(fftSize / 2);
}

void WelchAverager::transform(const float* frame, std::vector<double>& sum, int64_t& frames) const {
  float* x = work_.data();
  for (int t = 0; t < size_; ++t) x[t] = frame[t] * window_[t];
  realFft(x, size_ / 2, 1);
  const int half = size_ / 2;
  // realFft packs the real DC value in x[0] and the Nyquist value in x[1]; the remaining bins
  // follow as re, im pairs.
  sum[0] += static_cast<double>(x[0]) * x[0] * 0.25;  // DC and Nyquist are not doubled
  sum[half] += static_cast<double>(x[1]) * x[1] * 0.25;
  for (int k = 1; k < half; ++k) {
    const double re = x[2 * k];
    const double im = x[2 * k + 1];
    sum[k] += re * re + im * im;
  }
  ++frames;
}

void WelchAverager::add(const float* samples, int count) {
  const size_t hop = static_cast<size_t>(size_ / 2);
  added_ += count;
  while (count > 0) {
    const int take = std::min(count, size_ - static_cast<int>(pending_.size()));
    pending_.insert(pending_.end(), samples, samples + take);
    samples += take;
    count -= take;
    if (static_cast<int>(pending_.size()) == size_) {
      transform(pending_.data(), sum_, frames_);
      // With a size of 8192, the last 4096 samples stay in pending_, so every later frame needs
      // only 4096 new samples.
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(hop));
    }
  }
}

std::vector<float> WelchAverager::db() const {
  std::vector<double> sum = sum_;
  int64_t frames = frames_;
  // The samples after the last whole frame: the first frame of a short sound,
  // or the tail that the last frame did not reach.
  const size_t hop = static_cast<size_t>(size_ / 2);
  // If pending_ holds exactly one hop, all of it was already in the last frame, so padding it
  // would count those samples twice.
  const bool tail = frames == 0 ? added_ > 0 : pending_.size() > hop;
  if (tail) {
    std::vector<float> padded(pending_);
    padded.resize(static_cast<size_t>(size_), 0.0f);
    transform(padded.data(), sum, frames);
  }
  std::vector<float> result(sum.size(), kSilentDb);
  if (frames == 0) return result;
  for (size_t k = 0; k < sum.size(); ++k)
    result[k] = toDb(sum[k] * scale_ / static_cast<double>(frames));
  return result;
}

double logAxisFrequency(double lowHz, double highHz, int points, int i) {
  if (points <= 1) return lowHz;
  return lowHz * std::pow(highHz / lowHz, static_cast<double>(i) / (points - 1));
}

std::vector<float> onLogFrequencyAxis(const std::vector<float>& db, double hzPerPoint, double lowHz,
                                      double highHz, int points) {
  std::vector<float> out(static_cast<size_t>(std::max(points, 0)), kSilentDb);
  if (db.empty() || points <= 0 || !(hzPerPoint > 0.0)) return out;
  const double last = static_cast<double>(db.size() - 1);
  const double ratio = points > 1 ? std::pow(highHz / lowHz, 1.0 / (points - 1)) : 1.0;
  const double halfStep = std::sqrt(ratio);
  for (int i = 0; i < points; ++i) {
    const double f = logAxisFrequency(lowHz, highHz, points, i);
    // The band for point f runs from f / sqrt(ratio) to f * sqrt(ratio). With 10 Hz per point, f =
    // 100 and halfStep 1.1, this gives 9.09 to 11, so points 10 and 11 are averaged. With halfStep
    // 1.05 the band covers only point 10, so the else branch interpolates instead.
    const double lo = std::min(f / halfStep / hzPerPoint, last);
    const double hi = std::min(f * halfStep / hzPerPoint, last);
    const auto first = static_cast<size_t>(std::ceil(lo));
    const auto end = static_cast<size_t>(std::floor(hi));
    if (end >= first + 1) {
      double power = 0.0;
      for (size_t k = first; k <= end; ++k) power += toPower(db[k]);
      out[i] = toDb(power / static_cast<double>(end - first + 1));
    } else {
      const double at = std::min(f / hzPerPoint, last);
      const auto k = static_cast<size_t>(at);
      // Clamping next keeps the read inside the curve when at lands on the last point.
      const size_t next = std::min(k + 1, db.size() - 1);
      const double frac = at - static_cast<double>(k);
      out[i] = static_cast<float>(db[k] + (db[next] - db[k]) * frac);
    }
  }
  return out;
}
