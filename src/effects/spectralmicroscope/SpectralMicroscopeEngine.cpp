#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"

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
// The frames' rate only matters to a frequency conversion, which this pass never makes.

}  // namespace

SpectralMicroscopeEngine::SpectralMicroscopeEngine(const std::string& inputPath,
                                                   const std::string& outputPath, int overlap,
                                                   int frameSize, int windowCode, float upperHz,
                                                   float lowerHz, Progress& progress,
                                                   const OutputFormat& format, int threads)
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
  WorkerPool pool(threads);
  const int block = passBlockFrames(left.hop);
  // Arrays: the input's channels, then the output's.
  PassBuffers buffers(block, 4);
  cancelled = runBlockPass(
      reporter, total, block,
      [&](int64_t, int count, int slot) {
        reader.ReadFrames(buffers.at(slot, 0), buffers.at(slot, 1), count);
      },
      [&](int64_t, int count, int slot, const std::function<void()>& alongside) {
        const SpectralFrame::Lane lanes[2] = {
            {&left, buffers.at(slot, 0), buffers.at(slot, 2)},
            {right ? &*right : &left, buffers.at(slot, 1), buffers.at(slot, 3)}};
        SpectralFrame::passBlock({lanes, right ? 2u : 1u}, count, pool, {}, alongside);
      },
      [&](int64_t first, int count, int slot) {
        const int from = blockOffset(skip, first, count);
        writer.WriteFrames(buffers.at(slot, 2) + from, buffers.at(slot, 3) + from, count - from);
      });
  writer.Close();
  clipped = writer.clippedSamples();
}
