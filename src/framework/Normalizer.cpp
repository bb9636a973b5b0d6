#include "framework/Normalizer.h"

#include "sound/SoundStream.h"

Normalizer::Normalizer(const std::string& tempPath, const std::string& outputPath, float peak,
                       int bitsPerSample, Progress& progress)
    : SampleBuffer(2), temp_(tempPath) {
  SoundStream reader(tempPath, kRiffType, kReaderBlockLength);
  SoundStream writer(outputPath, kRiffType, reader.file->channels, reader.file->sampleRate,
                     bitsPerSample, kWriterBlockLength);
  const int64_t frames = reader.file->frameCount;
  progress.setStatus(kNormalizingStatus);
  ProgressReporter reporter(progress, frames);
  const float scale = peak != 0.0f ? 1.0f / peak : 0.0f;
  for (int64_t i = 0; i < frames; ++i) {
    reader.ReadFrame();
    samples[0] = reader.samples[0] * scale;
    samples[1] = reader.samples[1] * scale;
    writer.WriteFrame(&samples[0], &samples[1]);
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  writer.Close();
  reader.Close();
  removeFile(tempPath);
}
