#include "effects/ringmod/RingModulateEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/DelayLine.h"
#include "dsp/FunctionTable.h"
#include "dsp/TableOscillator.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kBlockLength = 256;
constexpr int kTableSize = 256;

// 10^(dB/10): the effects' gains scale amplitudes by the power ratio.
float gainFactor(float gainDb) {
  return static_cast<float>(std::pow(10.0, gainDb / 10.0));
}

// Frames per block: large enough that a step's wake-up costs nothing.
constexpr int kBlockFrames = 65536;

// One block's inputs (up to two files' left and right, or an oscillator's
// values in in[2]) and its output channels.
struct Block {
  float in[4][kBlockFrames];
  float out[2][kBlockFrames];
};

// A pass over `frames` frames, block by block as a pipeline: each step reads
// block b + 1, modulates block b (one task per output channel) and writes block
// b - 1 once the progress has seen it, so that reading, computing and writing
// run side by side on the pool's threads. Each channel's samples take the
// arithmetic of the frame-by-frame pass in the same order, whatever the threads.
//
// Without normalization the product is scaled by the gain; with it the
// written frames' largest magnitude goes to `peak`. Frames before
// `firstWritten` are computed and reported but not written.
class BlockPass {
 public:
  using Load = std::function<void(Block&, int64_t start, int count)>;
  using Modulate = std::function<void(Block&, int channel, int count)>;

  BlockPass(float gainDb, bool normalize, int channels, int threads)
      : gain_(gainFactor(gainDb)),
        normalize_(normalize),
        channels_(channels),
        pool_(threads > 0 ? threads : usableCores()) {}

  // Returns true when cancelled.
  bool run(int64_t frames, int64_t firstWritten, const Load& load, const Modulate& modulate,
           SoundStream& writer, Progress& progress, float& peak) {
    ProgressReporter reporter(progress, frames);
    const int64_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    const auto count = [&](int64_t b) {
      return static_cast<int>(std::min<int64_t>(kBlockFrames, frames - b * kBlockFrames));
    };
    std::vector<std::function<void()>> tasks;
    for (int64_t b = -1; b <= blocks; ++b) {
      int first = 0;
      int end = 0;
      bool cancelled = false;
      if (b - 1 >= 0) {
        const int64_t start = (b - 1) * kBlockFrames;
        const int64_t stop = reporter.cancelledWithin(start, start + count(b - 1) - 1);
        cancelled = stop >= 0;
        end = cancelled ? static_cast<int>(stop - start) + 1 : count(b - 1);
        first = static_cast<int>(std::clamp<int64_t>(firstWritten - start, 0, end));
      }
      Block& written = blocks_[(b + 2) % 3];
      if (cancelled) {
        write(written, first, end, writer, peak);
        return true;
      }
      tasks.clear();
      if (b + 1 < blocks) {
        tasks.emplace_back(
            [&, b] { load(blocks_[(b + 1) % 3], (b + 1) * kBlockFrames, count(b + 1)); });
      }
      if (b >= 0 && b < blocks) {
        for (int c = 0; c < channels_; ++c) {
          tasks.emplace_back([&, b, c] {
            Block& block = blocks_[b % 3];
            const int n = count(b);
            modulate(block, c, n);
            if (!normalize_) {
              for (int j = 0; j < n; ++j) block.out[c][j] *= gain_;
            }
          });
        }
      }
      if (end > first) tasks.emplace_back([&] { write(written, first, end, writer, peak); });
      pool_.run(static_cast<int>(tasks.size()), [&](int i) { tasks[static_cast<size_t>(i)](); });
    }
    return false;
  }

 private:
  void write(const Block& block, int first, int end, SoundStream& writer, float& peak) const {
    if (normalize_) {
      for (int c = 0; c < channels_; ++c) {
        for (int j = first; j < end; ++j) peak = std::max(peak, std::fabs(block.out[c][j]));
      }
    }
    writer.WriteFrames(block.out[0] + first, block.out[channels_ - 1] + first, end - first);
  }

  const float gain_;
  const bool normalize_;
  const int channels_;
  WorkerPool pool_;
  // Read, modulated, written: block b lives in blocks_[b % 3].
  std::unique_ptr<Block[]> blocksStorage_ = std::make_unique<Block[]>(3);
  Block* const blocks_ = blocksStorage_.get();
};

}  // namespace

RingModulateEngine::RingModulateEngine(const std::string& input1Path, const std::string& input2Path,
                                       const std::string& outputPath, float gainDb, bool normalize,
                                       Progress& progress, const OutputFormat& format, int threads)
    : SampleBuffer(2) {
  SoundStream a(input1Path, kRiffType, kBlockLength);
  // Input 2 at input 1's rate: converted while it is read when the rates differ.
  SoundStream b(input2Path, kBlockLength, AtRate{a.file->sampleRate});
  inputBits = a.file->bitsPerSample;
  const int channelsA = a.file->channels;
  const int channelsB = b.file->channels;
  const int channels = channelsA == channelsB ? channelsA : 2;
  const int64_t frames = std::min(a.file->frameCount, b.file->frameCount);
  SoundStream writer(outputPath, normalize ? OutputFormat{} : format, channels, a.file->sampleRate,
                     normalize ? 32 : inputBits, kBlockLength);
  progress.setStatus(kRingTwoFilesStatus);
  BlockPass pass(gainDb, normalize, channels, threads);
  cancelled = pass.run(
      frames, 0,
      [&](Block& block, int64_t, int count) {
        a.ReadFrames(block.in[0], block.in[1], count);
        b.ReadFrames(block.in[2], block.in[3], count);
      },
      [&](Block& block, int channel, int count) {
        // A mono file multiplies each channel of the other.
        const float* x = block.in[std::min(channel, channelsA - 1)];
        const float* y = block.in[2 + std::min(channel, channelsB - 1)];
        float* out = block.out[channel];
        for (int j = 0; j < count; ++j) out[j] = x[j] * y[j];
      },
      writer, progress, peak);
  writer.Close();
  clipped = writer.clippedSamples();
}

RingModulateEngine::RingModulateEngine(const std::string& inputPath, const std::string& outputPath,
                                       int n, float gainDb, bool normalize, Progress& progress,
                                       const OutputFormat& format, int threads)
    : SampleBuffer(2) {
  if (n < 1) throw BaseError("The offset must be at least 1 sample.");
  SoundStream reader(inputPath, kRiffType, kBlockLength);
  inputBits = reader.file->bitsPerSample;
  const int channels = reader.file->channels;
  const int64_t frames = reader.file->frameCount;
  if (n >= frames) {
    throw BaseError(formatText(kOffsetNotShorterThanInput, n, inputPath.c_str(),
                               static_cast<long long>(frames)));
  }
  const int length = n;
  DelayLine left(length);
  DelayLine right(length);
  SoundStream writer(outputPath, normalize ? OutputFormat{} : format, channels,
                     reader.file->sampleRate, normalize ? 32 : inputBits, kBlockLength);
  progress.setStatus(kRingOffsetStatus);
  BlockPass pass(gainDb, normalize, channels, threads);
  // Frames before n multiply by the delay's initial zeros and are dropped.
  cancelled = pass.run(
      frames, n,
      [&](Block& block, int64_t, int count) { reader.ReadFrames(block.in[0], block.in[1], count); },
      [&](Block& block, int channel, int count) {
        DelayLine& delay = channel == 0 ? left : right;
        const float* x = block.in[channel];
        float* out = block.out[channel];
        for (int j = 0; j < count; ++j) {
          delay.processSample(&x[j]);
          out[j] = x[j] * delay.samples[0];
        }
      },
      writer, progress, peak);
  writer.Close();
  clipped = writer.clippedSamples();
}

RingModulateEngine::RingModulateEngine(const std::string& inputPath, const std::string& outputPath,
                                       float frequency, int waveform, float gainDb, bool normalize,
                                       Progress& progress, const OutputFormat& format, int threads)
    : SampleBuffer(2) {
  SoundStream reader(inputPath, kRiffType, kBlockLength);
  inputBits = reader.file->bitsPerSample;
  const int channels = reader.file->channels;
  const int64_t frames = reader.file->frameCount;
  const int rate = reader.file->sampleRate;
  const FunctionTable table(waveform, kTableSize, -1, 1, 1);
  const SampleSlot amplitude(1.0f);
  const SampleSlot increment(static_cast<float>(kTableSize) * frequency / static_cast<float>(rate));
  TableOscillator oscillator(&table, 0);
  SoundStream writer(outputPath, normalize ? OutputFormat{} : format, channels, rate,
                     normalize ? 32 : inputBits, kBlockLength);
  progress.setStatus(kRingOscillatorStatus);
  BlockPass pass(gainDb, normalize, channels, threads);
  cancelled = pass.run(
      frames, 0,
      [&](Block& block, int64_t, int count) {
        reader.ReadFrames(block.in[0], block.in[1], count);
        for (int j = 0; j < count; ++j) {
          oscillator.processSample(&amplitude.samples[0], &increment.samples[0]);
          block.in[2][j] = oscillator.samples[0];
        }
      },
      [&](Block& block, int channel, int count) {
        const float* x = block.in[channel];
        const float* o = block.in[2];
        float* out = block.out[channel];
        for (int j = 0; j < count; ++j) out[j] = x[j] * o[j];
      },
      writer, progress, peak);
  writer.Close();
  clipped = writer.clippedSamples();
}
