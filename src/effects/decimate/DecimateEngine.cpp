#include "effects/decimate/DecimateEngine.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "dsp/ButterworthFilter.h"
#include "framework/BaseError.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kBlockLength = 256;
constexpr int kSections = 9;

float gainFactor(float gainDb) {
  return static_cast<float>(std::pow(10.0, gainDb / 10.0));
}

// A cutoff above the integer half rate comes down to half the rate less 1 Hz;
// below 1 Hz (a typed 0, text that did not convert) it becomes 1 Hz.
float limitCutoff(float cutoffHz, int rate) {
  if (static_cast<float>(rate / 2) < cutoffHz) cutoffHz = static_cast<float>(rate) / 2.0f - 1.0f;
  if (!(cutoffHz >= 1.0f)) cutoffHz = 1.0f;
  return cutoffHz;
}

// Nine identical sections in cascade, one bank per channel.
class FilterBank {
 public:
  FilterBank(int rate, float cutoffHz, int mode) {
    for (auto& section : sections_)
      section = std::make_unique<ButterworthFilter>(rate, cutoffHz, mode);
  }

  float process(float x) {
    const float* in = &x;
    for (auto& section : sections_) {
      section->processSample(in);
      in = &section->samples[0];
    }
    return *in;
  }

 private:
  std::unique_ptr<ButterworthFilter> sections_[kSections];
};

// Keeps the top nBits of x as a 32-bit integer; the shift rounds negative
// values towards minus infinity. Out-of-range floats saturate.
float reduceBits(float x, int shift) {
  double scaled = std::trunc(static_cast<double>(x) * 2147483647.0);
  if (!(scaled >= -2147483648.0)) scaled = -2147483648.0;  // NaN lands here too
  if (scaled > 2147483647.0) scaled = 2147483647.0;
  int32_t q = static_cast<int32_t>(scaled);
  q = static_cast<int32_t>(static_cast<uint32_t>(q >> shift) << shift);
  return static_cast<float>(static_cast<double>(q) / 2147483647.0);
}

float justifySample(float x, int mode) {
  if (mode == kJustifyPositive && x < 0.0f) return -x;
  if (mode == kJustifyNegative && x > 0.0f) return -x;
  return x;
}

}  // namespace

DecimateEngine::DecimateEngine(const DecimateParams& params, Progress& progress) : SampleBuffer(2) {
  SoundStream reader(params.input, kRiffType, kBlockLength);
  const int channels = reader.file->channels;
  const int bits = reader.file->bitsPerSample;
  const int rate = reader.file->sampleRate;
  const int64_t frames = reader.file->frameCount;

  const int shift = 32 - params.nBits;
  const float ratio = static_cast<float>(rate) / params.targetSR;
  int64_t latency = 0;
  if (params.downsample) {
    // A period beyond 2^40 frames would only count for ever.
    if (!(params.targetSR > 0.0f) || !(ratio < 1.0995e12f)) throw BaseError(kBadDownsampleRate);
    latency = static_cast<int64_t>(ratio) + 1;
  }
  const int64_t total = frames + latency;
  const float holdDivisor = static_cast<float>(latency);

  SoundStream writer(params.output, kRiffType, channels, rate, bits, kBlockLength);
  progress.setStatus(kDecimatingStatus);

  const bool filter1 = params.filter1 && (params.filterMode1 == ButterworthFilter::HighPass ||
                                          params.filterMode1 == ButterworthFilter::LowPass);
  const bool filter2 = params.filter2 && (params.filterMode2 == ButterworthFilter::HighPass ||
                                          params.filterMode2 == ButterworthFilter::LowPass);
  const float cutoff1 = limitCutoff(params.filterCutoff1, rate);
  const float cutoff2 = limitCutoff(params.filterCutoff2, rate);
  std::unique_ptr<FilterBank> pre[2];
  std::unique_ptr<FilterBank> post[2];
  for (int c = 0; c < channels; ++c) {
    if (filter1) pre[c] = std::make_unique<FilterBank>(rate, cutoff1, params.filterMode1);
    if (filter2) post[c] = std::make_unique<FilterBank>(rate, cutoff2, params.filterMode2);
  }
  const float g1 = gainFactor(params.gain1);
  const float g2 = gainFactor(params.gain2);

  float counter = 0.0f;
  float sum[2] = {0.0f, 0.0f};
  float held[2] = {0.0f, 0.0f};
  ProgressReporter reporter(progress, frames);
  for (int64_t i = 0; i < total; ++i) {
    reader.ReadFrame();
    samples[0] = reader.samples[0];
    samples[1] = reader.samples[1];
    // A mono file's second slot is never written, so it is not computed.
    for (int c = 0; c < channels; ++c) {
      float x = samples[c];
      if (params.bitReduction) x = reduceBits(x, shift);
      if (params.justify) x = justifySample(x, params.justifyMode);
      x *= g1;
      if (filter1) x = pre[c]->process(x);
      samples[c] = x;
    }
    if (params.downsample) {
      counter += 1.0f;
      for (int c = 0; c < channels; ++c) sum[c] += samples[c];
      if (counter > ratio) {
        for (int c = 0; c < channels; ++c) {
          held[c] = sum[c] / holdDivisor;
          sum[c] = 0.0f;
        }
        counter = 0.0f;
      }
      for (int c = 0; c < channels; ++c) samples[c] = held[c];
    }
    for (int c = 0; c < channels; ++c) {
      float x = samples[c];
      if (filter2) x = post[c]->process(x);
      samples[c] = x * g2;
    }
    if (i >= latency) writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
}
