#include "effects/vocoder/VocoderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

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
// pushes (none when it follows the one another channel pushes), the frame whose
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
  // Arrays: the carrier's channels, the modulator's, the output's.
  PassBuffers buffers(block, 6);
  // Each channel a task when the right one has its own modulator frame; else
  // both in step on one thread, the right following the left's modulator.
  const bool separate = stereo && modulatorRight;
  // The channels of the block in `slot`; a mono file feeds both.
  const auto channelsAt = [&](int slot, VocoderChannel(&layout)[2]) {
    layout[0] = {&carrierLeft,        &modulatorLeft,      &modulatorLeft,
                 buffers.at(slot, 0), buffers.at(slot, 2), buffers.at(slot, 4)};
    layout[1] = layout[0];
    if (!stereo) return;
    SpectralFrame* const ownModulator = modulatorRight ? &*modulatorRight : nullptr;
    layout[1] = {&*carrierRight,
                 ownModulator,
                 ownModulator ? ownModulator : &modulatorLeft,
                 buffers.at(slot, carrierChannels - 1),
                 buffers.at(slot, 2 + modulatorChannels - 1),
                 buffers.at(slot, 5)};
  };

  progress.setStatus(kVocodingStatus);
  ProgressReporter reporter(progress, total);
  cancelled = runBlockPass(
      reporter, total, block,
      [&](int64_t, int count, int slot) {
        // Past its end a reader delivers zeros, which flush the frames' tails.
        carrier.ReadFrames(buffers.at(slot, 0), buffers.at(slot, 1), count);
        modulator.ReadFrames(buffers.at(slot, 2), buffers.at(slot, 3), count);
      },
      [&](int64_t, int count, int slot, const std::function<void()>& alongside) {
        VocoderChannel layout[2];
        channelsAt(slot, layout);
        // Task 0, claimed first, reads and writes beside the channels.
        pool.run(separate ? 3 : 2, [&](int task) {
          if (task == 0) {
            alongside();
          } else if (separate) {
            vocodeBlock(&layout[task - 1], 1, count, channels, width, weight);
          } else {
            vocodeBlock(layout, stereo ? 2 : 1, count, channels, width, weight);
          }
        });
      },
      [&](int64_t first, int count, int slot) {
        const float* left = buffers.at(slot, 4);
        const float* right = buffers.at(slot, 5);
        const int from = blockOffset(skip, first, count);
        writer.WriteFrames(left + from, right + from, count - from);
        // The peak covers the dropped first outputs too.
        if (params.normalize) {
          for (int j = 0; j < count; ++j) {
            peak = std::max(peak, std::fabs(left[j]));
            if (stereo) peak = std::max(peak, std::fabs(right[j]));
          }
        }
      });
  writer.Close();
  clipped = writer.clippedSamples();
}
