/*
 * Reads a whole sound file in blocks to build either a long-term spectrum (one Welch average per
 * channel, in dB) or a level envelope (mean power in dB per step). Progress is reported per block,
 * and a cancel returns nullopt, discarding everything gathered.
 */
#include "framework/FileSpectrum.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/SoundStream.h"

std::optional<LongTermSpectrum> fileSpectrum(const std::string& path, Progress& progress,
                                             int fftSize) {
  SoundStream reader(path, kReaderBlockLength, AtRate{0});
  const int channels = reader.file->channels;
  const int64_t frames = reader.file->frameCount;
  progress.setStatus(kAnalyzingSpectrumStatus);
  // max keeps the total at least 1: an empty file skips the loop and yields averagers that saw
  // nothing.
  ProgressReporter reporter(progress, std::max<int64_t>(frames, 1));

  std::vector<WelchAverager> averagers(static_cast<size_t>(channels), WelchAverager(fftSize));
  constexpr int kBlock = 4096;
  std::vector<float> left(kBlock), right(kBlock);
  for (int64_t done = 0; done < frames;) {
    const int count = static_cast<int>(std::min<int64_t>(kBlock, frames - done));
    reader.ReadFrames(left.data(), right.data(), count);
    averagers[0].add(left.data(), count);
    // Only a stereo file feeds a second averager; for mono the right buffer is ignored.
    if (channels == 2) averagers[1].add(right.data(), count);
    done += count;
    if (reporter.cancelledWithin(done - count, done - 1) >= 0) return std::nullopt;
  }
  reader.Close();

  LongTermSpectrum spectrum;
  spectrum.sampleRate = reader.file->sampleRate;
  spectrum.fftSize = fftSize;
  spectrum.frames = frames;
  for (const WelchAverager& averager : averagers) spectrum.db.push_back(averager.db());
  return spectrum;
}

std::optional<Envelope> fileEnvelope(const std::string& path, Progress& progress,
                                     double stepSeconds) {
  SoundStream reader(path, kReaderBlockLength, AtRate{0});
  const int channels = reader.file->channels;
  const int64_t frames = reader.file->frameCount;
  // The step is rounded to whole frames and is at least 1 so the loop advances: 0.01 s at 44100 Hz
  // gives 441 frames.
  const int step =
      std::max(1, static_cast<int>(std::lround(stepSeconds * reader.file->sampleRate)));
  progress.setStatus(kAnalyzingSpectrumStatus);
  ProgressReporter reporter(progress, std::max<int64_t>(frames, 1));

  Envelope envelope;
  // The step that is really used: 441 / 44100 = 0.01 s.
  envelope.stepSeconds = static_cast<double>(step) / reader.file->sampleRate;
  std::vector<float> left(static_cast<size_t>(step)), right(static_cast<size_t>(step));
  for (int64_t done = 0; done < frames;) {
    // The last step may be shorter, and its power is averaged over its own count.
    const int count = static_cast<int>(std::min<int64_t>(step, frames - done));
    reader.ReadFrames(left.data(), right.data(), count);
    double power = 0.0;
    for (int i = 0; i < count; ++i) {
      power += static_cast<double>(left[i]) * left[i];
      if (channels == 2) power += static_cast<double>(right[i]) * right[i];
    }
    // Mean square over every sample of the step: a stereo step of 441 frames divides by 882.
    power /= static_cast<double>(count) * channels;
    // Digital silence, or a level below kSilentDb, is stored as kSilentDb rather than as minus
    // infinity.
    envelope.db.push_back(power > 0.0
                              ? std::max(kSilentDb, static_cast<float>(10.0 * std::log10(power)))
                              : kSilentDb);
    done += count;
    if (reporter.cancelledWithin(done - count, done - 1) >= 0) return std::nullopt;
  }
  reader.Close();
  return envelope;
}
