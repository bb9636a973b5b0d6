#include "effects/convolve/ConvolveEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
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

// Overlap-add FFT convolution of one or two channels, a batch of blocks at a
// time. Every `hop` input frames make a block, convolved in M points with the
// L-frame impulse block; its first `hop` result samples, with the previous
// block's tail added, are the output for those frames. The channels share
// nothing they write, so each may run on its own thread; the impulse block's
// transform is made apart (captureImpulse) so that it can run beside them.
//
// Per channel: `slots`, three batches of input that become output in place (one
// being read, one convolved, one written); `block`, the transform's scratch;
// `tail`, the convolved samples from `hop` on, carried into the next block;
// the windowed impulse blocks' spectra (a stereo input through a mono impulse
// reads the first channel's).
//
// A moving impulse, and Brighten, which tilts each block product, define the
// result block by block, so there hop = L. A fixed impulse without Brighten
// gives the plain linear convolution however the input is cut, so there the
// blocks are as long as M allows, hop = M − L + 1: fewer transforms, the same
// result (the transform size, hence the 1/M level, is unchanged). A moving
// impulse has a spectrum per block of two batches (one being made, one used);
// a fixed one a single spectrum. Memory per channel: M + L floats, 3 batches,
// and the spectra (M, or 2 · M per block of a batch).
class BlockConvolver {
 public:
  BlockConvolver(int blockLength, int fftSize, ChannelPairing pairing, bool moving, bool brighten,
                 int windowCode)
      : blockLength_(blockLength),
        fftSize_(fftSize),
        hop_(moving || brighten ? blockLength : fftSize - blockLength + 1),
        // Short blocks are grouped, so that a batch's work outweighs handing it to a thread.
        blocksPerBatch_(std::max(1, (kBatchFrames + hop_ - 1) / hop_)),
        moving_(moving),
        brighten_(brighten),
        channels_(pairing == ChannelPairing::MonoThroughMono ? 1 : 2),
        window_(windowCode, blockLength, -1, 1, 1) {
    const auto zeros = [](int64_t count) { return std::make_unique<float[]>(count); };
    const int spectra = moving ? 2 * blocksPerBatch_ : 1;
    for (int c = 0; c < channels_; ++c) {
      Channel& channel = channel_[c];
      for (auto& slot : channel.slots) slot = zeros(batchFrames());
      channel.block = zeros(fftSize);
      channel.tail = zeros(blockLength - 1);
      // Stereo input, mono impulse: the right channel captures nothing of its own.
      channel.captures = c == 0 || pairing != ChannelPairing::StereoThroughMono;
      if (channel.captures) {
        channel.spectra = zeros(static_cast<int64_t>(spectra) * fftSize);
        channel.impulse = channel.spectra.get();
      } else {
        channel.impulse = channel_[0].impulse;
      }
    }
  }

  int hop() const { return hop_; }
  int blocksPerBatch() const { return blocksPerBatch_; }
  int64_t batchFrames() const { return static_cast<int64_t>(blocksPerBatch_) * hop_; }
  int channels() const { return channels_; }
  bool captures(int c) const { return channel_[c].captures; }

  // Channel c's input frames of `batch` before convolve(), its output after.
  float* slot(int c, int64_t batch) { return channel_[c].slots[batch % 3].get(); }

  // Windows L impulse frames into the spectrum of block `j` of `batch` (every
  // block's for a fixed impulse) and transforms it.
  void captureImpulse(int c, int64_t batch, int j, const float* frames) {
    float* impulse = spectrum(c, batch, j);
    const float* window = window_.data();
    for (int p = 0; p < blockLength_; ++p) impulse[p] = window[p] * frames[p];
    std::fill(impulse + blockLength_, impulse + fftSize_, 0.0f);
    realFft(impulse, fftSize_ / 2, 1);
  }

  // Convolves the first `blocks` blocks of channel c's slot for `batch`.
  void convolve(int c, int64_t batch, int blocks) {
    float* frames = slot(c, batch);
    for (int j = 0; j < blocks; ++j)
      convolveBlock(channel_[c], frames + j * hop_, spectrum(c, batch, j));
  }

 private:
  static constexpr int kBatchFrames = 65536;

  struct Channel {
    std::unique_ptr<float[]> slots[3];
    std::unique_ptr<float[]> block;
    std::unique_ptr<float[]> tail;
    std::unique_ptr<float[]> spectra;
    float* impulse = nullptr;
    bool captures = false;
  };

  float* spectrum(int c, int64_t batch, int j) {
    if (!moving_) return channel_[c].impulse;
    const int64_t index = (batch % 2) * blocksPerBatch_ + j;
    return channel_[c].impulse + index * fftSize_;
  }

  void convolveBlock(Channel& c, float* frames, const float* impulse);

  const int blockLength_;
  const int fftSize_;
  const int hop_;
  const int blocksPerBatch_;
  const bool moving_;
  const bool brighten_;
  const int channels_;
  const FunctionTable window_;
  Channel channel_[2];
};

void BlockConvolver::convolveBlock(Channel& c, float* frames, const float* impulse) {
  const int l = blockLength_;
  const int m = fftSize_;
  const int hop = hop_;
  float* block = c.block.get();
  std::copy(frames, frames + hop, block);
  std::fill(block + hop, block + m, 0.0f);
  realFft(block, m / 2, 1);
  multiplySpectra(block, impulse, m);
  if (brighten_) tiltSpectrum(block, m);
  realFft(block, m / 2, 0);
  // The output is the block's first `hop` samples, the previous tail added.
  float* tail = c.tail.get();
  const int overlap = std::min(l - 1, hop);
  for (int j = 0; j < overlap; ++j) frames[j] = block[j] + tail[j];
  std::copy(block + overlap, block + hop, frames + overlap);
  for (int j = 0; j < l - 1; ++j) tail[j] = block[j + hop];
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
//
// It goes a batch of blocks at a time, in steps as if frame by frame: step i
// reads input frame i and writes output frame i − hop, so the output lags the
// input by a block, and a cancel after step i keeps the frames up to i − hop.
// While batch k is convolved (a task per channel), batch k + 1 is read (with,
// for a moving impulse, its impulse blocks' transforms) and batch k − 1
// written, each task on whichever thread is free.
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
  const int64_t inputFrames = input.file->frameCount;
  const int64_t impulseFrames = impulse.file->frameCount;

  prepareFft(fftSize / 2);
  BlockConvolver convolver(l, fftSize, sources.pairing, params.moving, params.brighten,
                           params.windowCode);
  const int channels = convolver.channels();
  const int hop = convolver.hop();
  const int blocksPerBatch = convolver.blocksPerBatch();
  const int64_t batchFrames = convolver.batchFrames();
  // Output frame n comes out at step n + hop; the last, T + L − 2, at step
  // T + L − 2 + hop.
  const int64_t outputFrames = inputFrames + l - 1;
  const int64_t stop = outputFrames + hop;
  // Only the blocks whose output is written are convolved.
  const int64_t blockCount = (outputFrames + hop - 1) / hop;
  const auto blocksOf = [&](int64_t batch) {
    return static_cast<int>(
        std::clamp<int64_t>(blockCount - batch * blocksPerBatch, 0, blocksPerBatch));
  };

  SoundStream writer(params.normalize ? params.temp : params.output,
                     params.normalize ? OutputFormat{} : format, wet.channels, wet.rate,
                     params.normalize ? 32 : inputBits,
                     static_cast<int>(static_cast<float>(wet.channels) * f));

  // The impulse's frames for one block, per impulse channel.
  const bool stereoImpulse = impulse.file->channels == 2;
  std::vector<float> impulseFrames0, impulseFrames1;
  const auto captureFrom = [&](int64_t batch, int j, WorkerPool* pool) {
    const float* frames[2] = {impulseFrames0.data(),
                              stereoImpulse ? impulseFrames1.data() : impulseFrames0.data()};
    const auto capture = [&](int c) { convolver.captureImpulse(c, batch, j, frames[c]); };
    const int capturing = convolver.captures(channels - 1) ? channels : 1;
    if (pool) {
      pool->run(capturing, capture);
    } else {
      for (int c = 0; c < capturing; ++c) capture(c);
    }
  };

  WorkerPool pool(params.options.threadCount());
  if (!params.moving) {
    // The fixed impulse: the frames read while i < f, of which the first L count.
    const int64_t count = static_cast<int64_t>(std::ceil(static_cast<double>(f)));
    impulseFrames0.resize(count);
    if (stereoImpulse) impulseFrames1.resize(count);
    impulse.ReadFrames(impulseFrames0.data(), stereoImpulse ? impulseFrames1.data() : nullptr,
                       static_cast<int>(count));
    captureFrom(0, 0, &pool);
  } else {
    impulseFrames0.resize(l);
    if (stereoImpulse) impulseFrames1.resize(l);
  }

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

  // Reads batch k's input into the slots and, moving, its impulse blocks.
  const auto readBatch = [&](int64_t batch) {
    const int blocks = blocksOf(batch);
    float* left = convolver.slot(0, batch);
    float* right = channels == 2 ? convolver.slot(1, batch) : nullptr;
    const int frames = blocks * hop;
    if (wet.inputChannels == 2) {
      input.ReadFrames(left, right, frames);
    } else {
      input.ReadFrames(left, nullptr, frames);
      // A mono input feeds both impulse channels.
      if (right) std::copy(left, left + frames, right);
    }
    if (!params.moving) return;
    for (int j = 0; j < blocks; ++j) {
      impulse.ReadFrames(impulseFrames0.data(), stereoImpulse ? impulseFrames1.data() : nullptr, l);
      if (scale) {
        accumulator += skip;
        const double whole = std::trunc(accumulator);
        if (whole != 0.0) impulse.Skip(static_cast<int64_t>(whole));
        accumulator -= whole;
      }
      captureFrom(batch, j, nullptr);
    }
  };

  // Without normalizing, a batch's output is scaled by the gain once convolved.
  const bool normalize = params.normalize;
  const auto applyGain = [factor](float* values, int count) {
    for (int j = 0; j < count; ++j) values[j] *= factor;
  };
  // Writes `count` output frames of batch k from `offset`; normalizing, they
  // are measured for the peak, which counts written frames only.
  float largest = 0.0f;
  const auto writeBatch = [&](int64_t batch, int64_t offset, int count) {
    float* y[2] = {convolver.slot(0, batch) + offset, nullptr};
    if (channels == 2) y[1] = convolver.slot(1, batch) + offset;
    for (int c = 0; normalize && c < channels; ++c) {
      const float* values = y[c];
      for (int j = 0; j < count; ++j) largest = std::max(largest, std::fabs(values[j]));
    }
    writer.WriteFrames(y[0], y[1], count);
  };

  // The parts of a round: the channels (0 and 1), the read (`channels`) and
  // the write (`channels` + 1). The longer of read and write is handed out
  // first, while a worker wakes to take a channel, the shorter last: with a
  // moving impulse the read, which holds the impulse transforms; else the write.
  const int readPart = channels;
  const int writePart = channels + 1;
  std::vector<int> order = {params.moving ? readPart : writePart};
  for (int c = 0; c < channels; ++c) order.push_back(c);
  order.push_back(params.moving ? writePart : readPart);

  int64_t framesWritten = 0;
  int64_t stepsDone = 0;
  ProgressReporter reporter(progress, stop);
  readBatch(0);
  for (int64_t k = 0; stepsDone < stop; ++k) {
    // This round's steps write batch k − 1's frames (none in the first).
    const int64_t stepEnd = std::min(k * batchFrames + hop, stop);
    const int64_t at = reporter.cancelledWithin(stepsDone, stepEnd - 1);
    const bool stopped = at >= 0;
    const int64_t lastStep = stopped ? at : stepEnd - 1;
    stepsDone = stepEnd;
    const int64_t written = framesWritten;
    const int writeCount = static_cast<int>(std::max<int64_t>(lastStep - hop + 1 - written, 0));
    const int blocks = stopped ? 0 : blocksOf(k);
    const bool readNext = !stopped && blocksOf(k + 1) > 0;
    pool.run(static_cast<int>(order.size()), [&](int task) {
      const int part = order[task];
      if (part < channels) {
        if (blocks == 0) return;
        convolver.convolve(part, k, blocks);
        // The gain here rather than in the write, which has more to do.
        if (!normalize) applyGain(convolver.slot(part, k), blocks * hop);
      } else if (part == readPart) {
        if (readNext) readBatch(k + 1);
      } else if (writeCount > 0) {
        writeBatch(k - 1, written - (k - 1) * batchFrames, writeCount);
      }
    });
    framesWritten += writeCount;
    if (stopped) {
      cancelled = true;
      break;
    }
  }
  peak = largest;
  if (!normalize) clipped = writer.clippedSamples();
  // The last frame written, as a frame-by-frame pass leaves it.
  if (framesWritten > 0) {
    const int64_t batch = (framesWritten - 1) / batchFrames;
    const int64_t offset = framesWritten - 1 - batch * batchFrames;
    samples[0] = convolver.slot(0, batch)[offset];
    if (channels == 2) samples[1] = convolver.slot(1, batch)[offset];
  }
  wet.framesWritten = framesWritten;
  input.Close();
  writer.Close();
  impulse.Close();
  return wet;
}

// The second pass: the temp file rescaled by 1/peak into the 16-bit output,
// mixed with the dry input when asked; the temp file is deleted once read.
// A batch is read while the one before is scaled and written.
void ConvolveEngine::normalize(const ConvolveParams& params, const Wet& result, float factor,
                               Progress& progress, const OutputFormat& format) {
  progress.setStatus(kNormalizingStatus);
  const float a = factor;
  // A silent result stays silent rather than turning into infinities.
  float e = peak != 0.0f ? 1.0f / peak : 0.0f;
  progress.levelGain(e);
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
  const int channels = wet.file->channels;
  SoundStream writer(params.output, format, channels, wet.file->sampleRate, kConvolveNormalizedBits,
                     kReaderBlockLength);
  // A mono input feeds its only channel to both sides.
  const bool dryStereo = result.inputChannels == 2;
  const int64_t frames = wet.file->frameCount;

  // Large batches: the work per frame is small, and each batch costs a wake-up.
  constexpr int kBatch = 262144;
  // Per batch parity: the wet channels, then the dry ones.
  std::vector<float> buffers[2][4];
  for (auto& batch : buffers)
    for (auto& buffer : batch) buffer.resize(kBatch);
  const auto countOf = [&](int64_t batch) {
    return static_cast<int>(std::clamp<int64_t>(frames - batch * kBatch, 0, kBatch));
  };
  const auto readBatch = [&](int64_t batch) {
    std::vector<float>* b = buffers[batch % 2];
    const int count = countOf(batch);
    wet.ReadFrames(b[0].data(), channels == 2 ? b[1].data() : nullptr, count);
    if (dry) dry->ReadFrames(b[2].data(), dryStereo ? b[3].data() : nullptr, count);
  };
  const auto writeBatch = [&](int64_t batch, int count) {
    std::vector<float>* b = buffers[batch % 2];
    for (int c = 0; c < channels; ++c) {
      float* values = b[c].data();
      for (int j = 0; j < count; ++j) values[j] *= e;
      if (dry) {
        const float* dryValues = b[c == 1 && dryStereo ? 3 : 2].data();
        for (int j = 0; j < count; ++j) values[j] = (values[j] + dryGain * dryValues[j]) / 2.0f;
      }
    }
    writer.WriteFrames(b[0].data(), b[1].data(), count);
  };

  WorkerPool pool(params.options.threadCount());
  ProgressReporter reporter(progress, frames);
  readBatch(0);
  for (int64_t k = 0; k * kBatch < frames; ++k) {
    const int64_t first = k * kBatch;
    const int count = countOf(k);
    const int64_t at = reporter.cancelledWithin(first, first + count - 1);
    const bool stopped = at >= 0;
    const int writeCount = stopped ? static_cast<int>(at - first) + 1 : count;
    const bool readNext = !stopped && countOf(k + 1) > 0;
    pool.run(2, [&](int task) {
      if (task == 0) {
        if (readNext) readBatch(k + 1);
      } else {
        writeBatch(k, writeCount);
      }
    });
    if (stopped || k * kBatch + count >= frames) {
      const std::vector<float>* b = buffers[k % 2];
      samples[0] = b[0][writeCount - 1];
      if (channels == 2) samples[1] = b[1][writeCount - 1];
    }
    if (stopped) {
      cancelled = true;
      break;
    }
  }
  wet.Close();
  writer.Close();
  if (dry) dry->Close();
  removeFile(params.temp);
}
