/*
 * Turns a file name into an output format, reports clipped samples, works out the gain for a level
 * target, and runs the normalizing pass. That pass takes a 32-bit temp WAV to the final output.
 * The Normalizer constructor does all of its work. When there is a level target, it first measures
 * the temp file with measureLevels and turns the levels into a factor with targetGain. It then
 * copies the temp file frame by frame, scaled, into the writer and finally removes the temp file.
 * temp_ is set before the body runs, so it also covers the early cancel return and any throw.
 */
#include "framework/Normalizer.h"

#include <algorithm>
#include <cmath>

#include "base/BaseError.h"
#include "sound/SoundStream.h"

OutputFormat outputFormatFor(const std::string& name, const RunOptions& options) {
  const std::optional<Container> container = containerForName(name);
  // Both checks throw before any file is opened or written.
  if (!container)
    throw BaseError(formatText(kUnknownOutputExtension, name.c_str(), kKnownExtensions));
  if (!containerTakes(*container, options.depth))
    throw BaseError(formatText(kFlacDepth, name.c_str()));
  return {*container, options.depth};
}

void noticeClipping(Progress& progress, int64_t clippedSamples) {
  if (clippedSamples <= 0) return;
  // For example, 1 gives "1 sample clipped" and 3 gives "3 samples clipped".
  progress.notice(std::to_string(clippedSamples) +
                  (clippedSamples == 1 ? " sample clipped" : " samples clipped"));
}

namespace {

double fromDecibels(double db) {
  return std::pow(10.0, db / 20.0);
}

// The factor that puts `measured` (linear, above 0) at `db`.
double gainTo(double db, double measured) {
  // For example, a target of -1 dB is about 0.891 linear, so with a measured 0.5 the factor is
  // about 1.78.
  return fromDecibels(db) / measured;
}

}  // namespace

double targetGain(const LevelTarget& target, const Levels& levels) {
  // Silence gets a factor of 0, which also keeps gainTo from dividing by zero.
  if (levels.samplePeak <= 0.0) return 0.0;
  // A sample-peak target is checked first and decides the factor on its own.
  if (target.peakDbfs) return gainTo(*target.peakDbfs, levels.samplePeak);
  const std::optional<double>& ceiling = target.truePeakDbtp;
  // The ceiling is aimed kTruePeakMarginDb below its target (-1 dBTP aims at -1.1). HUGE_VAL
  // stands for no ceiling, so the min below then picks the loudness factor.
  const double ceilingGain =
      ceiling ? gainTo(*ceiling - kTruePeakMarginDb, levels.truePeak) : HUGE_VAL;
  if (!target.loudnessLufs) return ceilingGain;
  // For example, a target of -14 LUFS against a measured -20 gives 10^(6/20), about 1.995. An
  // unmeasurable loudness gives 1, still capped by any ceiling.
  const double loudnessGain = std::isfinite(levels.loudnessLufs)
                                  ? fromDecibels(*target.loudnessLufs - levels.loudnessLufs)
                                  : 1.0;
  return std::min(loudnessGain, ceilingGain);
}

// The plain form passes an empty target, so the body never measures and always scales by 1/peak.
Normalizer::Normalizer(const std::string& tempPath, const std::string& outputPath, float peak,
                       int bitsPerSample, Progress& progress)
    : Normalizer(tempPath, outputPath, peak, OutputFormat{}, bitsPerSample, LevelTarget{},
                 progress) {}

Normalizer::Normalizer(const std::string& tempPath, const std::string& outputPath, float peak,
                       const OutputFormat& format, int specifiedBits, const LevelTarget& target,
                       Progress& progress)
    : SampleBuffer(2), temp_(tempPath) {
  double gain = 0.0;
  if (target.any()) {
    const std::optional<Levels> levels = measureLevels(tempPath, &progress);
    // A cancel during measurement still leaves a valid output: a file with the temp file's
    // channels and rate but no frames.
    if (!levels) {
      // Cancelled before anything was scaled: a valid, empty output.
      const SoundStream reader(tempPath, kRiffType, 1);
      SoundStream writer(outputPath, format, reader.file->channels, reader.file->sampleRate,
                         specifiedBits, kWriterBlockLength);
      writer.Close();
      cancelled = true;
      removeFile(tempPath);
      return;
    }
    gain = targetGain(target, *levels);
    // The notice is given only for sound that is not silent; silence already gets a factor of 0
    // and needs no warning.
    if (target.loudnessLufs && !std::isfinite(levels->loudnessLufs) && levels->samplePeak > 0.0)
      progress.notice(kTooQuietToMeasure);
  }
  SoundStream reader(tempPath, kRiffType, kReaderBlockLength);
  SoundStream writer(outputPath, format, reader.file->channels, reader.file->sampleRate,
                     specifiedBits, kWriterBlockLength);
  const int64_t frames = reader.file->frameCount;
  progress.setStatus(kNormalizingStatus);
  ProgressReporter reporter(progress, frames);
  const bool targeted = target.any();
  // Peak to full scale keeps its single-precision factor, and so its results.
  const float scale = peak != 0.0f ? 1.0f / peak : 0.0f;
  // The factor reported here is the one applied, either the target gain or 1/peak.
  progress.levelGain(targeted ? gain : static_cast<double>(scale));
  for (int64_t i = 0; i < frames; ++i) {
    reader.ReadFrame();
    if (targeted) {
      // In double, so that a peak aimed at 0 dBFS lands on 1.0 exactly.
      samples[0] = static_cast<float>(reader.samples[0] * gain);
      samples[1] = static_cast<float>(reader.samples[1] * gain);
    } else {
      samples[0] = reader.samples[0] * scale;
      samples[1] = reader.samples[1] * scale;
    }
    writer.WriteFrame(&samples[0], &samples[1]);
    // Frame i has already been written, so a cancel keeps every frame up to i, and the writer is
    // closed below as a complete file.
    if (reporter.cancelledAfter(i)) {
      cancelled = true;
      break;
    }
  }
  // The writer is closed before its clipped count is read and before the temp file is removed.
  writer.Close();
  reader.Close();
  removeFile(tempPath);
  // Only a loudness target can ask for more than full scale.
  if (target.loudnessLufs) noticeClipping(progress, writer.clippedSamples());
}
