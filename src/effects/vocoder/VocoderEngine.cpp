#include "effects/vocoder/VocoderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/BaseError.h"
#include "dsp/SpectralFrame.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kUnstretched = 100;
// Each channel's mean magnitude is weighted by 32 besides the gain.
constexpr float kChannelWeight = 32.0f;

// Multiplies the carrier's magnitudes in each channel of `width` bins by the
// modulator's mean magnitude there times `weight`. The sums are in double.
void shapeChannels(SpectralFrame& carrier, const SpectralFrame& modulator, int channels, int width,
                   float weight) {
  const float* mod = modulator.spectrum;
  float* car = carrier.spectrum;
  for (int j = 0; j < channels; ++j) {
    const int first = j * width;
    const int end = first + width;
    double sum = 0.0;
    for (int k = first; k < end; ++k) sum += mod[2 * k];
    const float scale = static_cast<float>(sum / width) * weight;
    for (int k = first; k < end; ++k) car[2 * k] *= scale;
  }
}

}  // namespace

VocoderEngine::VocoderEngine(const VocoderParams& params, Progress& progress,
                             const OutputFormat& format)
    : SampleBuffer(2) {
  if (params.vchans < 1) throw BaseError(kNoVocoderChannels);
  if (params.overlap < 1) throw BaseError(kOverlapBelowOne);
  // From overlap N on the hop is 0 samples, and a phase step over no time has
  // no frequency: the conversion would turn every sample into NaN.
  if (params.overlap >= params.bands) throw BaseError(kOverlapTooLarge);
  SoundStream modulator(params.modulator, kRiffType, kReaderBlockLength);
  // The carrier at the modulator's rate: converted while it is read when they differ.
  SoundStream carrier(params.carrier, kReaderBlockLength, AtRate{modulator.file->sampleRate});
  const int carrierChannels = carrier.file->channels;
  const int modulatorChannels = modulator.file->channels;
  const bool stereo = carrierChannels == 2 || modulatorChannels == 2;
  const int rate = modulator.file->sampleRate;
  bitsPerSample = modulator.file->bitsPerSample;

  // Built before the output is created, so that a frame size the frames refuse
  // leaves no empty file behind.
  const int n = params.bands;
  SpectralFrame carrierLeft(n, params.window, params.overlap, kUnstretched, rate);
  SpectralFrame modulatorLeft(n, params.window, params.overlap, kUnstretched, rate);
  // The right frames run only for stereo output, and the modulator's only when
  // the modulator itself is stereo: a mono modulator's right frame would see
  // its left samples and repeat the left frame's every value.
  std::optional<SpectralFrame> carrierRight;
  std::optional<SpectralFrame> modulatorRight;
  if (stereo) carrierRight.emplace(n, params.window, params.overlap, kUnstretched, rate);
  if (modulatorChannels == 2)
    modulatorRight.emplace(n, params.window, params.overlap, kUnstretched, rate);
  const SpectralFrame& rightEnvelope = modulatorRight ? *modulatorRight : modulatorLeft;

  SoundStream writer(params.normalize ? params.temp : params.output,
                     params.normalize ? OutputFormat{} : format, stereo ? 2 : 1, rate,
                     params.normalize ? 32 : bitsPerSample, kWriterBlockLength);

  const int64_t length = std::min(carrier.file->frameCount, modulator.file->frameCount);
  // Deliberate: the first N / overlap outputs are dropped although the frames
  // delay by N, so the result starts N - N / overlap frames late and carries
  // the analysis tail: length + 2N - 2 * (N / overlap) frames in all.
  const int skip = n / params.overlap;
  const int64_t total = length + n + (n - skip);
  const int width = (n / 2) / params.vchans;
  // With channels wider than the spectrum allows (width 0) nothing is shaped.
  const int channels = width > 0 ? params.vchans : 0;
  const float factor =
      params.normalize ? 1.0f : static_cast<float>(std::pow(10.0, params.gain / 10.0));
  const float weight = kChannelWeight * factor;

  progress.setStatus(kVocodingStatus);
  ProgressReporter reporter(progress, total);
  for (int64_t i = 0; i < total; ++i) {
    // Past its end a reader delivers zeros, which flush the frames' tails.
    carrier.ReadFrame();
    modulator.ReadFrame();
    modulatorLeft.pushSample(&modulator.samples[0]);
    if (modulatorRight) modulatorRight->pushSample(&modulator.samples[1]);
    if (carrierRight) carrierRight->pushSample(&carrier.samples[carrierChannels - 1]);
    // All frames share N and hop: they form their spectra on the same call.
    if (carrierLeft.pushSample(&carrier.samples[0])) {
      carrierLeft.toPolar(SpectralFrame::kFrequencies);
      if (carrierRight) carrierRight->toPolar(SpectralFrame::kFrequencies);
      modulatorLeft.toPolar(SpectralFrame::kFrequencies);
      if (modulatorRight) modulatorRight->toPolar(SpectralFrame::kFrequencies);
      shapeChannels(carrierLeft, modulatorLeft, channels, width, weight);
      if (carrierRight) shapeChannels(*carrierRight, rightEnvelope, channels, width, weight);
      carrierLeft.fromPolar(SpectralFrame::kFrequencies);
      if (carrierRight) carrierRight->fromPolar(SpectralFrame::kFrequencies);
    }
    carrierLeft.popSample();
    samples[0] = carrierLeft.samples[0];
    if (carrierRight) {
      carrierRight->popSample();
      samples[1] = carrierRight->samples[0];
    }
    if (i >= skip) writer.WriteFrame(&samples[0], &samples[1]);
    // The peak covers the dropped first outputs too.
    if (params.normalize) {
      peak = std::max(peak, std::fabs(samples[0]));
      if (stereo) peak = std::max(peak, std::fabs(samples[1]));
    }
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
  clipped = writer.clippedSamples();
}
