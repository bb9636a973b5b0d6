/*
 * Makes and finishes previews inside a private temporary folder. cut copies a stretch of an input
 * into a WAV at the input's rate, channels and depth. previewRunOptions adjusts the run so that
 * its raw result is unscaled floats. finishPreview then scales that raw result, using the known
 * gains or else the peak found by filePeak, through scaleSoundFile. A Preview holds its folder
 * through a shared_ptr, so the files stay as long as any holder does, and the folder's destructor
 * removes the whole tree.
 */
#include "framework/Preview.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/BaseError.h"
#include "framework/Normalizer.h"
#include "framework/TempFile.h"
#include "sound/SoundStream.h"

PreviewFolder::PreviewFolder() {
  std::string pattern = tempDirectory() + "/kex-preview-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700. This relies on the
  // string's data being writable.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw BaseError(kFailedToMakePreviewFolder, tempDirectory());
  path_ = pattern;
}

PreviewFolder::~PreviewFolder() {
  std::error_code ignored;
  // The error_code overload is used so that the destructor cannot throw; a failed removal is
  // ignored.
  std::filesystem::remove_all(path_, ignored);
}

std::string PreviewFolder::cut(const std::string& input, const PreviewStretch& stretch,
                               const std::string& name) const {
  SoundStream reader(input, kRiffType, kReaderBlockLength);
  const SoundFile& source = *reader.file;
  const int channels = source.channels;
  const int64_t total = source.frameCount;
  // Seconds are rounded to the nearest frame and clamped to [0, total]. For example, 2.5 s at
  // 44100 Hz is frame 110250, and a time past the end becomes total.
  const auto frameAt = [&](double seconds) {
    return std::clamp<int64_t>(std::llround(seconds * source.sampleRate), 0, total);
  };
  const int64_t first = frameAt(stretch.start);
  const int64_t last = frameAt(stretch.start + stretch.seconds);
  // 32-bit integers stay integers; 32 otherwise means float to the writer.
  const bool int32 = source.bitsPerSample == 32 && source.formatTag == 1;
  const std::string path = file(name);
  SoundStream writer(path, OutputFormat{Container::Wav, int32 ? Depth::Pcm32 : Depth::Specified},
                     channels, source.sampleRate, source.bitsPerSample, kWriterBlockLength);
  reader.Skip(first);
  std::vector<float> left(kWriterBlockLength), right(kWriterBlockLength);
  // If the stretch starts at or past the end, first equals last and nothing is copied, which
  // leaves an empty WAV.
  for (int64_t at = first; at < last;) {
    // Each block holds at most kWriterBlockLength frames, and the last block holds what is left.
    const int count = static_cast<int>(std::min<int64_t>(kWriterBlockLength, last - at));
    reader.ReadFrames(left.data(), right.data(), count);
    writer.WriteFrames(left.data(), right.data(), count);
    at += count;
  }
  writer.Close();
  reader.Close();
  return path;
}

RunOptions previewRunOptions(const RunOptions& options, bool normalizing) {
  RunOptions run = options;
  // The target is cleared because finishPreview applies the preview's level afterwards.
  run.target = LevelTarget{};
  if (normalizing) run.depth = Depth::Float;
  return run;
}

double filePeak(const std::string& path) {
  SoundStream reader(path, kRiffType, kReaderBlockLength);
  const int64_t frames = reader.file->frameCount;
  std::vector<float> left(kReaderBlockLength), right(kReaderBlockLength);
  double peak = 0.0;
  for (int64_t at = 0; at < frames;) {
    const int count = static_cast<int>(std::min<int64_t>(kReaderBlockLength, frames - at));
    reader.ReadFrames(left.data(), right.data(), count);
    for (int j = 0; j < count; ++j) {
      // The right buffer is read only for stereo files; for mono its contents are ignored.
      peak = std::max(peak, static_cast<double>(std::fabs(left[j])));
      if (reader.file->channels == 2)
        peak = std::max(peak, static_cast<double>(std::fabs(right[j])));
    }
    at += count;
  }
  reader.Close();
  return peak;
}

bool scaleSoundFile(const std::string& raw, const std::string& output, double gain,
                    Progress& progress) {
  SoundStream reader(raw, kRiffType, kReaderBlockLength);
  const int channels = reader.file->channels;
  const int64_t frames = reader.file->frameCount;
  SoundStream writer(output, kTempFormat, channels, reader.file->sampleRate, 32,
                     kWriterBlockLength);
  std::vector<float> left(kWriterBlockLength), right(kWriterBlockLength);
  bool cancelled = false;
  // Cancel is checked after each block is written; the frames written so far stay in the closed
  // file.
  for (int64_t at = 0; at < frames && !cancelled;) {
    const int count = static_cast<int>(std::min<int64_t>(kWriterBlockLength, frames - at));
    reader.ReadFrames(left.data(), right.data(), count);
    for (int j = 0; j < count; ++j) {
      // Each sample is multiplied in double and narrowed back to float.
      left[j] = static_cast<float>(left[j] * gain);
      right[j] = static_cast<float>(right[j] * gain);
    }
    writer.WriteFrames(left.data(), right.data(), count);
    at += count;
    cancelled = progress.checkCancel();
  }
  writer.Close();
  reader.Close();
  return !cancelled;
}

Preview finishPreview(std::shared_ptr<PreviewFolder> folder, const std::string& raw,
                      bool normalizing, const std::vector<double>& knownGains, bool cancelled,
                      Progress& progress) {
  Preview preview;
  preview.folder = std::move(folder);
  preview.path = raw;
  preview.cancelled = cancelled;
  // A run that does not normalize, or that was cancelled, plays its raw file with a gain of 1.
  if (!normalizing || cancelled) return preview;
  double gain = 1.0;
  if (!knownGains.empty()) {
    // The known gains are multiplied in the order given; for example, 0.5 and 1.2 give 0.6.
    for (const double factor : knownGains) gain *= factor;
  } else {
    const double peak = filePeak(raw);
    // A silent stretch gets a gain of 0 and so stays silent.
    gain = peak > 0.0 ? 1.0 / peak : 0.0;
  }
  preview.gain = gain;
  preview.path = preview.folder->file("preview.wav");
  // The path moves to the scaled file even when this pass is cancelled; only the cancelled flag
  // records that.
  preview.cancelled = !scaleSoundFile(raw, preview.path, gain, progress);
  return preview;
}
