#include "effects/phasevocoder/PhaseVocoderEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "dsp/SpectralFrame.h"
#include "framework/BlockPass.h"
#include "sound/SoundStream.h"

namespace {

// The frames' rate (kSpectralFrameRate) only matters to a frequency conversion,
// which this pass never makes.

// The stretch handed to the frame: the ratio truncated to its whole hundreds.
// A delay of n frames or more already silences the whole output, so a larger
// one is cut to n: the result is the same, and the frame's output ring (one
// float per frame of delay) never outgrows the file.
int stretchPercent(float timeRatio, int64_t silencingHundreds) {
  const double hundreds = std::floor(std::trunc(static_cast<double>(timeRatio)) / 100.0);
  const double limit = static_cast<double>(std::min<int64_t>(silencingHundreds, INT_MAX / 100));
  return static_cast<int>(std::min(hundreds, limit)) * 100;
}

}  // namespace

PhaseVocoderEngine::PhaseVocoderEngine(const std::string& inputPath, const std::string& outputPath,
                                       int overlap, int frameLength, int windowCode,
                                       float timeRatio, Progress& progress,
                                       const OutputFormat& format, int threads, int64_t extraFrames)
    : SampleBuffer(2),
      frameLength(frameLength),
      halfLength(frameLength / 2),
      windowCode(windowCode),
      overlap(overlap) {
  if (!(timeRatio >= 100.0f)) throw BaseError(kTimeRatioBelow100);  // NaN too
  SoundStream reader(inputPath, kRiffType, kReaderBlockLength);
  const int64_t frames = reader.file->frameCount;
  // The smallest multiple of N strictly above the input's length. A length the
  // frame refuses is reported by the frame, below.
  const int64_t period = std::max(frameLength, 1);
  const int64_t total = (frames / period + 1) * period + extraFrames;
  // Built before the output is created: a frame size it refuses leaves no file behind.
  SpectralFrame frame(frameLength, windowCode, overlap, stretchPercent(timeRatio, total / period),
                      kSpectralFrameRate);
  inputBits = reader.file->bitsPerSample;
  SoundStream writer(outputPath, format, reader.file->channels, reader.file->sampleRate, inputBits,
                     frameLength);

  progress.setStatus(kAlteringStatus);
  ProgressReporter reporter(progress, total);
  WorkerPool pool(threads);
  const int block = passBlockFrames(frame.hop);
  // Arrays: the input's left (or only) channel, its right one (unused), the output.
  PassBuffers buffers(block, 3);
  cancelled = runBlockPass(
      reporter, total, block,
      [&](int64_t, int count, int slot) {
        reader.ReadFrames(buffers.at(slot, 0), buffers.at(slot, 1), count);
      },
      [&](int64_t, int count, int slot, const std::function<void()>& alongside) {
        const SpectralFrame::Lane lane{&frame, buffers.at(slot, 0), buffers.at(slot, 2)};
        SpectralFrame::passBlock({&lane, 1}, count, pool, {}, alongside);
      },
      // Both channels of a stereo output get the same sample.
      [&](int64_t, int count, int slot) {
        writer.WriteFrames(buffers.at(slot, 2), buffers.at(slot, 2), count);
      });
  writer.Close();
  clipped = writer.clippedSamples();
}
