#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"

#include <cstdint>
#include <optional>

#include "base/BaseError.h"
#include "dsp/SpectralFrame.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kUnstretched = 100;
// The frames' rate only matters to a frequency conversion, which this pass never makes.

}  // namespace

SpectralMicroscopeEngine::SpectralMicroscopeEngine(const std::string& inputPath,
                                                   const std::string& outputPath, int overlap,
                                                   int frameSize, int windowCode, float upperHz,
                                                   float lowerHz, Progress& progress,
                                                   const OutputFormat& format)
    : SampleBuffer(2),
      overlap(overlap),
      frameSize(frameSize),
      windowCode(windowCode),
      upperHz(upperHz),
      lowerHz(lowerHz) {
  if (overlap < 1) throw BaseError(kOverlapBelowOne);
  SoundStream reader(inputPath, kRiffType, kReaderBlockLength);
  const int channels = reader.file->channels;
  // Built before the output is created: a frame size they refuse leaves no file behind.
  SpectralFrame left(frameSize, windowCode, overlap, kUnstretched, kSpectralFrameRate);
  std::optional<SpectralFrame> right;
  if (channels == 2)
    right.emplace(frameSize, windowCode, overlap, kUnstretched, kSpectralFrameRate);
  inputBits = reader.file->bitsPerSample;
  SoundStream writer(outputPath, format, channels, reader.file->sampleRate, inputBits,
                     kWriterBlockLength);

  const int64_t frames = reader.file->frameCount;
  // Deliberate: the first N / overlap outputs are dropped although the frame
  // delays by N; the loop runs on through the analysis tail.
  const int skip = frameSize / overlap;
  const int64_t total = frames + 2 * static_cast<int64_t>(frameSize) - skip;

  progress.setStatus(kEnlargingStatus);
  ProgressReporter reporter(progress, total);
  for (int64_t i = 0; i < total; ++i) {
    reader.ReadFrame();
    if (right) right->pushSample(&reader.samples[1]);
    left.pushSample(&reader.samples[0]);
    left.popSample();
    samples[0] = left.samples[0];
    if (right) {
      right->popSample();
      samples[1] = right->samples[0];
    }
    if (i >= skip) writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
  clipped = writer.clippedSamples();
}
