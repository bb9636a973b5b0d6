#include "effects/decimate/DecimateEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/ButterworthFilter.h"
#include "effects/decimate/FilterCascade.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kStreamBlockLength = 256;
// Frames read, filtered and written together; the stages keep their per-frame order.
constexpr int kBlockFrames = 65536;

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

bool isFilterMode(int mode) {
  return mode == ButterworthFilter::HighPass || mode == ButterworthFilter::LowPass;
}

// Keeps the top bits of x as a 32-bit integer; the shift rounds negative values
// towards minus infinity. Floats beyond ±1 saturate rather than wrap.
float reduceBits(float x, int shift) {
  double scaled = static_cast<double>(x) * 2147483647.0;
  // Clamped to integer bounds first, so the conversion's truncation is trunc().
  scaled = scaled >= -2147483648.0 ? scaled : -2147483648.0;  // NaN lands here too
  scaled = scaled <= 2147483647.0 ? scaled : 2147483647.0;
  int32_t q = static_cast<int32_t>(scaled);
  q = (q >> shift) << shift;
  return static_cast<float>(static_cast<double>(q) / 2147483647.0);
}

float justifySample(float x, int mode) {
  if (mode == kJustifyPositive && x < 0.0f) return -x;
  if (mode == kJustifyNegative && x > 0.0f) return -x;
  return x;
}

// The frame loop for a file of `Channels` channels.
template <int Channels>
bool decimate(const DecimateParams& params, SoundStream& reader, SoundStream& writer,
              Progress& progress) {
  const int rate = reader.file->sampleRate;
  const int64_t frames = reader.file->frameCount;
  const bool bitReduction = params.bitReduction;
  const int shift = 32 - params.nBits;
  const bool justify = params.justify;
  const int justifyMode = params.justifyMode;
  const bool downsample = params.downsample;
  const float ratio = static_cast<float>(rate) / params.targetSR;
  const int64_t latency = downsample ? static_cast<int64_t>(ratio) + 1 : 0;
  const int64_t total = frames + latency;
  const float holdDivisor = static_cast<float>(latency);
  const float g1 = gainFactor(params.gain1);
  const float g2 = gainFactor(params.gain2);
  std::optional<FilterCascade<Channels>> pre;
  std::optional<FilterCascade<Channels>> post;
  if (params.filter1 && isFilterMode(params.filterMode1))
    pre.emplace(rate, limitCutoff(params.filterCutoff1, rate), params.filterMode1);
  if (params.filter2 && isFilterMode(params.filterMode2))
    post.emplace(rate, limitCutoff(params.filterCutoff2, rate), params.filterMode2);

  // Two blocks in the filters: while the pre-filter works on block b, the
  // post-filter works on block b − 1, so the two cascades run side by side.
  // Around them a pipeline: each step reads block b + 1, processes blocks b and
  // b − 1 and writes block b − 2 once the progress has seen it, the three as
  // pool tasks. Block b lives in buffer b % 4 from its reading to its writing.
  std::vector<float> storage(static_cast<size_t>(4 * Channels * kBlockFrames));
  const auto buffer = [&](int64_t b, int c) {
    return storage.data() + (static_cast<size_t>(b % 4) * Channels + c) * kBlockFrames;
  };
  const auto count = [&](int64_t b) {
    return static_cast<int>(std::clamp<int64_t>(total - b * kBlockFrames, 0, kBlockFrames));
  };
  // Blocks 0 ... last hold the frames; one more step passes the last through
  // the post-filter, as a block of none.
  const int64_t last = (total + kBlockFrames - 1) / kBlockFrames;
  float counter = 0.0f;
  float sum[2] = {0.0f, 0.0f};
  float hold[2] = {0.0f, 0.0f};
  const auto process = [&](int64_t b) {
    const int n = count(b);
    float* fresh[2] = {buffer(b, 0), buffer(b, Channels - 1)};
    const int heldCount = b > 0 ? count(b - 1) : 0;
    float* held[2] = {buffer(b + 3, 0), buffer(b + 3, Channels - 1)};
    for (int c = 0; c < Channels; ++c) {
      float* x = fresh[c];
      if (bitReduction) {
        for (int j = 0; j < n; ++j) x[j] = reduceBits(x[j], shift);
      }
      if (justify) {
        for (int j = 0; j < n; ++j) x[j] = justifySample(x[j], justifyMode);
      }
      for (int j = 0; j < n; ++j) x[j] *= g1;
    }
    if (pre && post) {
      FilterCascade<Channels>::processPair(*pre, fresh[0], fresh[1], n, *post, held[0], held[1],
                                           heldCount);
    } else if (pre) {
      pre->process(fresh[0], fresh[1], n);
    } else if (post) {
      post->process(held[0], held[1], heldCount);
    }
    for (int c = 0; c < Channels; ++c) {
      for (int j = 0; j < heldCount; ++j) held[c][j] *= g2;
    }
    if (downsample) {
      for (int j = 0; j < n; ++j) {
        counter += 1.0f;
        for (int c = 0; c < Channels; ++c) sum[c] += fresh[c][j];
        if (counter > ratio) {
          for (int c = 0; c < Channels; ++c) {
            hold[c] = sum[c] / holdDivisor;
            sum[c] = 0.0f;
          }
          counter = 0.0f;
        }
        for (int c = 0; c < Channels; ++c) fresh[c][j] = hold[c];
      }
    }
  };

  WorkerPool pool(params.options.threadCount());
  ProgressReporter reporter(progress, frames);
  std::vector<std::function<void()>> tasks;
  for (int64_t b = -1; b <= last + 1; ++b) {
    // Block b − 2, done: a cancel after frame i keeps the frames up to i, as if
    // written one by one. The first `latency` frames are the hold's delay, not output.
    const int64_t done = b - 2;
    int first = 0;
    int end = 0;
    bool cancelled = false;
    if (done >= 0 && count(done) > 0) {
      const int64_t start = done * kBlockFrames;
      const int64_t stop = reporter.cancelledWithin(start, start + count(done) - 1);
      cancelled = stop >= 0;
      end = cancelled ? static_cast<int>(stop - start) + 1 : count(done);
      first = static_cast<int>(std::clamp<int64_t>(latency - start, 0, end));
    }
    const auto write = [&, done] {
      writer.WriteFrames(buffer(done, 0) + first, buffer(done, Channels - 1) + first, end - first);
    };
    if (cancelled) {
      write();
      return true;
    }
    tasks.clear();
    // Past the end of the input the reader delivers zeros, which flush the hold.
    if (b + 1 < last) {
      tasks.emplace_back([&, b] {
        reader.ReadFrames(buffer(b + 1, 0), buffer(b + 1, Channels - 1), count(b + 1));
      });
    }
    if (b >= 0 && b <= last) tasks.emplace_back([&, b] { process(b); });
    if (end > first) tasks.emplace_back(write);
    pool.run(static_cast<int>(tasks.size()), [&](int i) { tasks[static_cast<size_t>(i)](); });
  }
  return false;
}

}  // namespace

DecimateEngine::DecimateEngine(const DecimateParams& params, Progress& progress,
                               const OutputFormat& format)
    : SampleBuffer(2) {
  SoundStream reader(params.input, kRiffType, kStreamBlockLength);
  const int channels = reader.file->channels;
  // Checked before the output exists. A period beyond 2^40 frames would only count for ever.
  const float ratio = static_cast<float>(reader.file->sampleRate) / params.targetSR;
  if (params.downsample && (!(params.targetSR > 0.0f) || !(ratio < 1.0995e12f)))
    throw BaseError(kBadDownsampleRate);
  inputBits = reader.file->bitsPerSample;
  SoundStream writer(params.output, format, channels, reader.file->sampleRate, inputBits,
                     kStreamBlockLength);
  progress.setStatus(kDecimatingStatus);
  cancelled = channels == 1 ? decimate<1>(params, reader, writer, progress)
                            : decimate<2>(params, reader, writer, progress);
  writer.Close();
  clipped = writer.clippedSamples();
}
