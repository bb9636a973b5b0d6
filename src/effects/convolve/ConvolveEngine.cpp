#include "effects/convolve/ConvolveEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/BaseError.h"
#include "dsp/Fft.h"
#include "framework/Normalizer.h"
#include "framework/TempFile.h"
#include "sound/SoundStream.h"

namespace {

// L ≤ 2^29 keeps M ≤ 2^30, the largest transform planned (4 GiB per array).
constexpr float kLongestBlock = 536870912.0f;

// The smallest power of two ≥ 2L − 1: room for the whole linear convolution of
// two L-point blocks, so nothing wraps around.
int fftSizeFor(int blockLength) {
  int m = 1;
  while (m < 2 * blockLength - 1) m *= 2;
  return m;
}

// Multiplies packed real spectra (slot 0 DC, slot 1 Nyquist, then re/im pairs)
// into `x`.
void multiplySpectra(float* x, const float* h, int m) {
  x[0] *= h[0];
  x[1] *= h[1];
  for (int k = 2; k < m; k += 2) {
    const float re = x[k] * h[k] - x[k + 1] * h[k + 1];
    const float im = x[k] * h[k + 1] + x[k + 1] * h[k];
    x[k] = re;
    x[k + 1] = im;
  }
}

// Brighten: bin k times k · 64 / (M/2), in real arithmetic — DC × 0, Nyquist × 64.
void tiltSpectrum(float* x, int m) {
  const int half = m / 2;
  const double step = 64.0 / half;
  x[0] *= 0.0f;
  x[1] *= 64.0f;
  for (int k = 1; k < half; ++k) {
    const float factor = static_cast<float>(k * step);
    x[2 * k] *= factor;
    x[2 * k + 1] *= factor;
  }
}

// Overlap-add FFT convolution of one or two channels, fed a frame at a time.
// Every `hop` input frames make a block, convolved in M points with the
// L-frame impulse block. Per channel: `block` holds the input block, then its
// spectrum, then the convolved block (hop + L − 1 samples) whose first `hop`
// samples are handed out during the next block; `impulse` the captured,
// windowed impulse block, then its spectrum; `tail` the convolved samples from
// `hop` on, carried into the next block. Memory is 2M + L floats per channel
// (M + L for the second channel of a stereo input convolved with a mono
// impulse, which uses the first channel's spectrum).
//
// A moving impulse, and Brighten, which tilts each block product, define the
// result block by block, so there hop = L. A fixed impulse without Brighten
// gives the plain linear convolution however the input is cut, so there the
// blocks are as long as M allows, hop = M − L + 1: fewer transforms, the same
// result (the transform size, hence the 1/M level, is unchanged).
class BlockConvolver {
 public:
  BlockConvolver(int blockLength, int fftSize, ChannelPairing pairing, bool moving, bool brighten,
                 int windowCode)
      : blockLength_(blockLength),
        fftSize_(fftSize),
        hop_(moving || brighten ? blockLength : fftSize - blockLength + 1),
        moving_(moving),
        brighten_(brighten),
        stereo_(pairing != ChannelPairing::MonoThroughMono),
        window_(windowCode, blockLength, -1, 1, 1),
        windowValues_(window_.data()) {
    const auto zeros = [](int count) { return std::make_unique<float[]>(count); };
    for (int c = 0; c < (stereo_ ? 2 : 1); ++c) {
      Channel& channel = channels_[c];
      channel.block = zeros(fftSize);
      channel.tail = zeros(blockLength - 1);
      // Stereo input, mono impulse: the right channel captures nothing of its own.
      if (c == 0 || pairing != ChannelPairing::StereoThroughMono) {
        channel.ownImpulse = zeros(fftSize);
        channel.impulse = channel.ownImpulse.get();
        channel.capture = true;
      } else {
        channel.impulse = channels_[0].impulse;
      }
    }
  }

  // Input frames per block: a frame fed now comes out `hop` frames later.
  int hop() const { return hop_; }
  int blockIndex() const { return blockIndex_; }

  // Takes input samples x0, x1 and impulse samples h0, h1 (a channel's unused
  // ones are ignored) and gives the convolved samples waiting from the previous
  // block (0 during the first block) in y0, y1.
  void step(float x0, float h0, float x1, float h1, float& y0, float& y1) {
    const int p = blockIndex_;
    Channel& left = channels_[0];
    y0 = left.block[p];
    left.block[p] = x0;
    if (capturing_) [[unlikely]] {
      capture(p, h0, h1);
    }
    if (stereo_) {
      Channel& right = channels_[1];
      y1 = right.block[p];
      right.block[p] = x1;
    }
    if (p < hop_ - 1) [[likely]] {
      blockIndex_ = p + 1;
      return;
    }
    // Left first: with a mono impulse the right channel multiplies by the
    // spectrum the left one has just made.
    finishBlock(left);
    if (stereo_) finishBlock(channels_[1]);
    blockIndex_ = 0;
    capturing_ = channels_[0].capture;
  }

 private:
  struct Channel {
    std::unique_ptr<float[]> block;
    std::unique_ptr<float[]> ownImpulse;
    std::unique_ptr<float[]> tail;
    float* impulse = nullptr;
    bool capture = false;
  };

  // Window value p times the impulse sample, for the first L frames of a block.
  void capture(int p, float h0, float h1) {
    if (p >= blockLength_) return;
    const float w = windowValues_[p];
    channels_[0].impulse[p] = w * h0;
    if (channels_[1].capture) channels_[1].impulse[p] = w * h1;
  }

  void finishBlock(Channel& c);

  const int blockLength_;
  const int fftSize_;
  const int hop_;
  const bool moving_;
  const bool brighten_;
  const bool stereo_;
  const FunctionTable window_;
  const float* const windowValues_;
  Channel channels_[2];
  int blockIndex_ = 0;
  bool capturing_ = true;  // channel 0 captures; channel 1 captures with it or never
};

void BlockConvolver::finishBlock(Channel& c) {
  const int l = blockLength_;
  const int m = fftSize_;
  const int hop = hop_;
  float* block = c.block.get();
  std::fill(block + hop, block + m, 0.0f);
  realFft(block, m / 2, 1);
  if (c.capture) {
    std::fill(c.impulse + l, c.impulse + m, 0.0f);
    realFft(c.impulse, m / 2, 1);
    if (!moving_) c.capture = false;  // a fixed impulse is the first block, kept as a spectrum
  }
  multiplySpectra(block, c.impulse, m);
  if (brighten_) tiltSpectrum(block, m);
  realFft(block, m / 2, 0);
  float* tail = c.tail.get();
  for (int j = 0; j < l - 1; ++j) {
    block[j] += tail[j];
    tail[j] = block[j + hop];
  }
}

ChannelPairing pairingOf(int inputChannels, int impulseChannels) {
  if (inputChannels == 1)
    return impulseChannels == 1 ? ChannelPairing::MonoThroughMono
                                : ChannelPairing::MonoThroughStereo;
  return impulseChannels == 1 ? ChannelPairing::StereoThroughMono
                              : ChannelPairing::StereoThroughStereo;
}

// The factor the value field gives: the wet share A when normalizing (used only
// with mixBack), else the gain, dB applied to amplitudes.
float valueFactor(const ConvolveParams& params) {
  if (params.normalize) return static_cast<float>(params.value * 0.01);
  return static_cast<float>(std::pow(10.0, params.value / 10.0));
}

}  // namespace

// The input and the impulse, open, and the block the impulse length makes at
// the input's rate. Refuses a length of fewer than 2 frames or too many for
// the largest transform.
struct ConvolveEngine::Sources {
  explicit Sources(const ConvolveParams& params)
      : input(params.input, kRiffType, kReaderBlockLength),
        // The impulse at the input's rate: converted while it is read when they differ.
        impulse(params.impulse, kReaderBlockLength, AtRate{input.file->sampleRate}),
        rate(input.file->sampleRate),
        lengthInFrames(static_cast<float>(rate) * params.impulseSeconds),
        pairing(pairingOf(input.file->channels, impulse.file->channels)) {
    const double seconds = params.impulseSeconds;
    if (!(lengthInFrames >= 2.0f))
      throw BaseError(formatText(kImpulseBelowTwoFrames, seconds, rate));
    if (lengthInFrames > kLongestBlock) throw BaseError(formatText(kImpulseTooLong, seconds, rate));
    blockLength = static_cast<int>(lengthInFrames);
    fftSize = fftSizeFor(blockLength);
  }

  SoundStream input;
  SoundStream impulse;
  const int rate;
  const float lengthInFrames;  // rate · impulse length, before truncation to L
  const ChannelPairing pairing;
  int blockLength = 0;
  int fftSize = 0;
};

// What the convolution pass leaves for the normalization.
struct ConvolveEngine::Wet {
  int64_t framesWritten = 0;
  int rate = 0;
  int channels = 1;
  int inputChannels = 1;
};

ConvolveEngine::ConvolveEngine(const ConvolveParams& params, Progress& progress,
                               const OutputFormat& format)
    : SampleBuffer(2) {
  progress.setStatus(kConvolvingStatus);
  const float factor = valueFactor(params);
  Wet wet;
  {
    Sources sources(params);
    inputBits = sources.input.file->bitsPerSample;
    blockLength = sources.blockLength;
    fftSize = sources.fftSize;
    wet = convolve(params, sources, factor, progress, format);
  }
  if (params.normalize) normalize(params, wet, factor, progress, format);
}

// The first pass: the convolution, scaled by the gain into the output, or
// unscaled into the temp file with its peak measured.
ConvolveEngine::Wet ConvolveEngine::convolve(const ConvolveParams& params, Sources& sources,
                                             float factor, Progress& progress,
                                             const OutputFormat& format) {
  SoundStream& input = sources.input;
  SoundStream& impulse = sources.impulse;
  const float f = sources.lengthInFrames;
  const int l = sources.blockLength;
  Wet wet;
  wet.rate = sources.rate;
  wet.inputChannels = input.file->channels;
  wet.channels = sources.pairing == ChannelPairing::MonoThroughMono ? 1 : 2;
  const int impulseChannels = impulse.file->channels;
  const int64_t inputFrames = input.file->frameCount;
  const int64_t impulseFrames = impulse.file->frameCount;

  prepareFft(fftSize / 2);
  BlockConvolver convolver(l, fftSize, sources.pairing, params.moving, params.brighten,
                           params.windowCode);
  // Output frame n comes out at step n + hop; the last, T + L − 2, at step
  // T + L − 2 + hop.
  const int hop = convolver.hop();
  const int64_t stop = inputFrames + l - 1 + hop;

  SoundStream writer(params.normalize ? params.temp : params.output,
                     params.normalize ? OutputFormat{} : format, wet.channels, wet.rate,
                     params.normalize ? 32 : inputBits,
                     static_cast<int>(static_cast<float>(wet.channels) * f));

  // Scale Impulse: after each block the impulse reader moves on by about
  // L · impulse frames / (input frames + L − 1) in all, so the impulse file
  // is traversed once over the input. A short impulse jumps back by its own
  // length instead, re-reading parts of it.
  double skip =
      l * (static_cast<double>(impulseFrames) / static_cast<double>(inputFrames + l - 1) - 1.0);
  const bool scale = params.moving && params.scaleImpulse;
  if (std::fabs(skip) > static_cast<double>(impulseFrames) && params.scaleImpulse) {
    skip = -static_cast<double>(impulseFrames);
  }
  double accumulator = 0.0;

  // Locals the compiler can keep in registers across the loop.
  const float* x = input.samples;
  const float* h = impulse.samples;
  const int inputRight = wet.inputChannels - 1;
  const int impulseRight = impulseChannels - 1;
  const bool moving = params.moving;
  const bool normalize = params.normalize;
  const bool stereo = wet.channels == 2;
  const float a = factor;
  float y[2] = {0.0f, 0.0f};
  float largest = 0.0f;
  int64_t framesWritten = 0;
  ProgressReporter reporter(progress, stop);
  for (int64_t i = 0; i < stop; ++i) {
    input.ReadFrame();
    if (moving) {
      impulse.ReadFrame();
      if (scale && convolver.blockIndex() == l - 1) {
        accumulator += skip;
        const double whole = std::trunc(accumulator);
        if (whole != 0.0) impulse.Skip(static_cast<int64_t>(whole));
        accumulator -= whole;
      }
    } else if (static_cast<double>(i) < f) {
      impulse.ReadFrame();  // only the first block is captured
    }
    convolver.step(x[0], h[0], x[inputRight], h[impulseRight], y[0], y[1]);
    if (i >= hop) {
      // Output frame i − hop. The peak counts written frames only.
      if (normalize) {
        largest = std::max(largest, std::fabs(y[0]));
        if (stereo) largest = std::max(largest, std::fabs(y[1]));
      } else {
        y[0] *= a;
        y[1] *= a;
      }
      writer.WriteFrame(&y[0], &y[1]);
      ++framesWritten;
    }
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  peak = largest;
  if (!normalize) clipped = writer.clippedSamples();
  samples[0] = y[0];
  samples[1] = y[1];
  wet.framesWritten = framesWritten;
  input.Close();
  writer.Close();
  impulse.Close();
  return wet;
}

// The second pass: the temp file rescaled by 1/peak into the 16-bit output,
// mixed with the dry input when asked; the temp file is deleted once read.
void ConvolveEngine::normalize(const ConvolveParams& params, const Wet& result, float factor,
                               Progress& progress, const OutputFormat& format) {
  progress.setStatus(kNormalizingStatus);
  const float a = factor;
  // A silent result stays silent rather than turning into infinities.
  float e = peak != 0.0f ? 1.0f / peak : 0.0f;
  float dryGain = 0.0f;
  std::optional<SoundStream> dry;
  if (params.mixBack) {
    e *= a;
    dryGain = 1.0f - a;
    dry.emplace(params.input, kRiffType, kReaderBlockLength);
  }
  if (result.framesWritten == 0) {
    // Cancelled before the first output frame: a valid, empty output.
    SoundStream writer(params.output, format, result.channels, result.rate, kConvolveNormalizedBits,
                       kReaderBlockLength);
    writer.Close();
    if (dry) dry->Close();
    removeFile(params.temp);
    return;
  }
  SoundStream wet(params.temp, kRiffType, kReaderBlockLength);
  SoundStream writer(params.output, format, wet.file->channels, wet.file->sampleRate,
                     kConvolveNormalizedBits, kReaderBlockLength);
  // A mono input feeds its only channel to both sides.
  const int dryRight = result.inputChannels - 1;
  const int64_t frames = wet.file->frameCount;
  ProgressReporter reporter(progress, frames);
  for (int64_t i = 0; i < frames; ++i) {
    wet.ReadFrame();
    samples[0] = wet.samples[0] * e;
    samples[1] = wet.samples[1] * e;
    if (dry) {
      dry->ReadFrame();
      samples[0] = (samples[0] + dryGain * dry->samples[0]) / 2.0f;
      samples[1] = (samples[1] + dryGain * dry->samples[dryRight]) / 2.0f;
    }
    writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  wet.Close();
  writer.Close();
  if (dry) dry->Close();
  removeFile(params.temp);
}
