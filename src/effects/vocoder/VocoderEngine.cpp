#include "effects/vocoder/VocoderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/SpectralFrame.h"
#include "framework/BlockPass.h"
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

// One output channel of a block: its carrier frame, the modulator frame it
// pushes (none when it follows one another channel pushes), the frame whose
// magnitudes shape it, and its block buffers.
struct VocoderChannel {
  SpectralFrame* carrier;
  SpectralFrame* modulator;
  const SpectralFrame* envelope;
  const float* carrierInput;
  const float* modulatorInput;
  float* output;
};

// Runs `count` samples through channels in step, each sample in the order of
// the frame-by-frame pass: the pushes, and when they formed spectra (all
// frames share N and hop, so on the same sample) the conversions and the
// shaping, then the pops.
void vocodeBlock(const VocoderChannel* channels, int channelCount, int count, int vchans, int width,
                 float weight) {
  const VocoderChannel* end = channels + channelCount;
  for (int j = 0; j < count; ++j) {
    bool formed = false;
    for (const VocoderChannel* c = channels; c != end; ++c) {
      if (c->modulator) c->modulator->pushSample(&c->modulatorInput[j]);
      formed = c->carrier->pushSample(&c->carrierInput[j]);
    }
    if (formed) {
      for (const VocoderChannel* c = channels; c != end; ++c) {
        c->carrier->toPolar(SpectralFrame::kFrequencies);
        if (c->modulator) c->modulator->toPolar(SpectralFrame::kFrequencies);
      }
      for (const VocoderChannel* c = channels; c != end; ++c) {
        shapeChannels(*c->carrier, *c->envelope, vchans, width, weight);
        c->carrier->fromPolar(SpectralFrame::kFrequencies);
      }
    }
    for (const VocoderChannel* c = channels; c != end; ++c) {
      c->carrier->popSample();
      c->output[j] = c->carrier->samples[0];
    }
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
  // its left samples and repeat the left frame's every value. With threads to
  // spare it runs all the same, so that each channel runs on its own.
  WorkerPool pool(params.options.threadCount());
  const bool ownEnvelopes = modulatorChannels == 2 || pool.threads() > 1;
  std::optional<SpectralFrame> carrierRight;
  std::optional<SpectralFrame> modulatorRight;
  if (stereo) carrierRight.emplace(n, params.window, params.overlap, kUnstretched, rate);
  if (stereo && ownEnvelopes)
    modulatorRight.emplace(n, params.window, params.overlap, kUnstretched, rate);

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

  const int block = passBlockFrames(carrierLeft.hop);
  std::vector<float> buffers[6];
  for (std::vector<float>& buffer : buffers) buffer.resize(static_cast<size_t>(block));
  float* const carrierInput[2] = {buffers[0].data(), buffers[1].data()};
  float* const modulatorInput[2] = {buffers[2].data(), buffers[3].data()};
  float* const output[2] = {buffers[4].data(), buffers[5].data()};
  // A mono file feeds both channels.
  const VocoderChannel left{&carrierLeft,    &modulatorLeft,    &modulatorLeft,
                            carrierInput[0], modulatorInput[0], output[0]};
  std::optional<VocoderChannel> right;
  if (stereo) {
    SpectralFrame* const ownModulator = modulatorRight ? &*modulatorRight : nullptr;
    right = VocoderChannel{&*carrierRight,
                           ownModulator,
                           ownModulator ? ownModulator : &modulatorLeft,
                           carrierInput[carrierChannels - 1],
                           modulatorInput[modulatorChannels - 1],
                           output[1]};
  }
  // Each channel a task when the right one has its own modulator frame; else
  // both in step on one thread, the right following the left's modulator.
  const VocoderChannel both[2] = {left, right.value_or(left)};
  const bool separate = stereo && right->modulator;

  progress.setStatus(kVocodingStatus);
  ProgressReporter reporter(progress, total);
  cancelled = runBlockPass(
      reporter, total, block,
      [&](int64_t, int count) {
        // Past its end a reader delivers zeros, which flush the frames' tails.
        carrier.ReadFrames(carrierInput[0], carrierInput[1], count);
        modulator.ReadFrames(modulatorInput[0], modulatorInput[1], count);
        pool.run(separate ? 2 : 1, [&](int lane) {
          if (separate) {
            vocodeBlock(&both[lane], 1, count, channels, width, weight);
          } else {
            vocodeBlock(both, stereo ? 2 : 1, count, channels, width, weight);
          }
        });
      },
      [&](int64_t first, int count) {
        const int from = blockOffset(skip, first, count);
        writer.WriteFrames(output[0] + from, output[1] + from, count - from);
        // The peak covers the dropped first outputs too.
        if (params.normalize) {
          for (int j = 0; j < count; ++j) {
            peak = std::max(peak, std::fabs(output[0][j]));
            if (stereo) peak = std::max(peak, std::fabs(output[1][j]));
          }
        }
      });
  writer.Close();
  clipped = writer.clippedSamples();
}
