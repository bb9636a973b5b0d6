#include "effects/ringmod/RingModulateEngine.h"

#include <algorithm>
#include <cmath>

#include "base/BaseError.h"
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

// Applies the gain, or tracks the peak when the result will be normalized.
class OutputStage {
 public:
  OutputStage(float gainDb, bool normalize, int channels)
      : gain_(gainFactor(gainDb)), normalize_(normalize), stereo_(channels == 2) {}

  void apply(float& left, float& right, float& peak) const {
    if (!normalize_) {
      left *= gain_;
      right *= gain_;
      return;
    }
    peak = std::max(peak, std::fabs(left));
    if (stereo_) peak = std::max(peak, std::fabs(right));
  }

 private:
  const float gain_;
  const bool normalize_;
  const bool stereo_;
};

}  // namespace

RingModulateEngine::RingModulateEngine(const std::string& input1Path, const std::string& input2Path,
                                       const std::string& outputPath, float gainDb, bool normalize,
                                       Progress& progress, const OutputFormat& format)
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
  ProgressReporter reporter(progress, frames);
  const OutputStage stage(gainDb, normalize, channels);
  for (int64_t i = 0; i < frames; ++i) {
    a.ReadFrame();
    b.ReadFrame();
    samples[0] = a.samples[0] * b.samples[0];
    samples[1] = a.samples[channelsA - 1] * b.samples[channelsB - 1];
    stage.apply(samples[0], samples[1], peak);
    writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
  clipped = writer.clippedSamples();
}

RingModulateEngine::RingModulateEngine(const std::string& inputPath, const std::string& outputPath,
                                       int n, float gainDb, bool normalize, Progress& progress,
                                       const OutputFormat& format)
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
  ProgressReporter reporter(progress, frames);
  const OutputStage stage(gainDb, normalize, channels);
  float ignoredPeak = 0.0f;
  for (int64_t i = 0; i < frames; ++i) {
    reader.ReadFrame();
    left.processSample(&reader.samples[0]);
    right.processSample(&reader.samples[1]);
    samples[0] = reader.samples[0] * left.samples[0];
    samples[1] = reader.samples[1] * right.samples[0];
    // Frames before n multiply by the delay's initial zeros and are dropped.
    const bool written = i >= n;
    stage.apply(samples[0], samples[1], written ? peak : ignoredPeak);
    if (written) writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
  clipped = writer.clippedSamples();
}

RingModulateEngine::RingModulateEngine(const std::string& inputPath, const std::string& outputPath,
                                       float frequency, int waveform, float gainDb, bool normalize,
                                       Progress& progress, const OutputFormat& format)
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
  ProgressReporter reporter(progress, frames);
  const OutputStage stage(gainDb, normalize, channels);
  for (int64_t i = 0; i < frames; ++i) {
    reader.ReadFrame();
    oscillator.processSample(&amplitude.samples[0], &increment.samples[0]);
    const float o = oscillator.samples[0];
    samples[0] = reader.samples[0] * o;
    samples[1] = reader.samples[1] * o;
    stage.apply(samples[0], samples[1], peak);
    writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
  clipped = writer.clippedSamples();
}
