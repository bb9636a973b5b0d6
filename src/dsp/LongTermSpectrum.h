#pragma once

#include <cstdint>
#include <vector>

// The long-term average power spectrum of a sound, per channel: Welch's
// method, Hann-windowed frames of kLongTermFftSize samples overlapping by half,
// their power spectra averaged. Levels are in dB, scaled so that a sine of
// amplitude A centred on a bin reads 20 * log10(A); silence reads kSilentDb.
inline constexpr int kLongTermFftSize = 8192;
inline constexpr float kSilentDb = -200.0f;

struct LongTermSpectrum {
  int sampleRate = 0;
  int fftSize = kLongTermFftSize;
  int64_t frames = 0;  // samples per channel that went in
  // Per channel, bins 0 ... fftSize / 2, bin k at k * binHz().
  std::vector<std::vector<float>> db;

  double binHz() const { return static_cast<double>(sampleRate) / fftSize; }
  // The channels' powers averaged, in dB: one curve for a whole file.
  std::vector<float> mixedDb() const;
};

// Adds samples to one channel's average as they come, in blocks of any length.
// A sound shorter than one frame is zero-padded to one frame; the last partial
// frame is padded likewise, so that no sample is left out.
class WelchAverager {
 public:
  explicit WelchAverager(int fftSize = kLongTermFftSize);
  void add(const float* samples, int count);
  // The average so far in dB (the partial frame included); the averager
  // may go on taking samples afterwards.
  std::vector<float> db() const;
  int64_t samplesAdded() const { return added_; }

 private:
  void transform(const float* frame, std::vector<double>& sum, int64_t& frames) const;

  int size_;
  std::vector<float> window_;
  double scale_;                // turns a summed |X|^2 into a sine's squared amplitude
  std::vector<float> pending_;  // the samples of the frame being filled
  std::vector<double> sum_;     // summed powers, bins 0 ... size / 2
  int64_t frames_ = 0;
  int64_t added_ = 0;
  mutable std::vector<float> work_;
};

// A curve given at equal steps of `hzPerPoint` (point k at k * hzPerPoint),
// resampled at `points` frequencies spaced evenly in log frequency from lowHz
// to highHz. Where a step of the result spans several points, their powers are
// averaged; where it falls between two, the dB values are interpolated.
// Frequencies beyond the curve read its last value.
std::vector<float> onLogFrequencyAxis(const std::vector<float>& db, double hzPerPoint, double lowHz,
                                      double highHz, int points);
// The frequency of point i of such an axis.
double logAxisFrequency(double lowHz, double highHz, int points, int i);
