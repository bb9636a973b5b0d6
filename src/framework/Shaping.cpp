/*
 * Plans and carries out the shaping of an effect's result. Shaping can drop a leading delay, cut
 * the result to a length and mix in the dry reference. shapingFor builds a Shaping from the run
 * options. ShapedRun keeps that plan with a stage file for the raw result and a second file for a
 * normalizing temp. finish runs shape straight into the output, or into the temp file followed by
 * a Normalizer. shape streams the result, and the dry sound when mixing, in kShapeBlock-frame
 * blocks, and returns the peak, the clipped count and whether the user cancelled.
 */
#include "framework/Shaping.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/BaseError.h"
#include "framework/Normalizer.h"
#include "sound/SoundStream.h"

namespace {

constexpr int kShapeBlock = 8192;

// The frames of a file as it is read at `rate`.
int64_t framesAt(const std::string& path, int rate) {
  const SoundStream reader(path, kReaderBlockLength, AtRate{rate});
  return reader.file->frameCount;
}

}  // namespace

Shaping shapingFor(const RunOptions& options, const std::string& reference, int64_t frameDelay,
                   bool mix, std::optional<int64_t> alignedLength) {
  Shaping shaping;
  if (options.align) {
    shaping.drop = frameDelay;
    // When aligning, the length is the aligned length if one is given, or else the reference's
    // frame count as framesAt reads it.
    shaping.length = alignedLength ? *alignedLength : framesAt(reference, 0);
  }
  if (!mix) return shaping;
  // The negated test also refuses NaN, because every comparison with NaN is false.
  if (!(options.mixPercent >= 0.0 && options.mixPercent <= 100.0))
    throw BaseError(kMixOutOfRange);  // NaN too
  // At exactly 100 the plan keeps no dry sound. For example, 75 gives a wet share of 0.75, and
  // shape then mixes in 0.25 of the dry sound.
  if (options.mixPercent < 100.0) {
    shaping.wet = options.mixPercent / 100.0;
    shaping.dry = reference;
    // An aligned result has already had its delay dropped, so the dry sound starts at frame 0.
    // Otherwise the dry sound is delayed by frameDelay to meet the result.
    shaping.dryDelay = options.align ? 0 : frameDelay;
  }
  return shaping;
}

ShapedRun::ShapedRun(Shaping shaping)
    : shaping_(std::move(shaping)), stage_(shaping_.active(), ""), shaped_(shaping_.active(), "") {
  stage_.checkedAgainst({}, {});
  shaped_.checkedAgainst({}, {});
}

bool ShapedRun::finish(const std::string& output, const OutputFormat& format, int bits,
                       bool normalize, const LevelTarget& target, Progress& progress, bool cutShort,
                       const std::string& normalizeTemp) {
  Shaping shaping = shaping_;
  // A result that was cut short holds fewer frames than planned, so the length is reduced to what
  // is left after the drop. For example, a planned 48000 frames with a 30000-frame result and a
  // drop of 512 becomes 29488.
  if (cutShort && shaping.length) {
    const SoundStream result(stage_.path(), kRiffType, 1);
    shaping.length =
        std::min(*shaping.length, std::max<int64_t>(result.file->frameCount - shaping.drop, 0));
  }
  // Without normalizing, the result is shaped straight into the output and any clipping is
  // reported here.
  if (!normalize && !target.any()) {
    const ShapedPass pass = shape(stage_.path(), output, format, bits, shaping, progress);
    noticeClipping(progress, pass.clipped);
    return pass.cancelled;
  }
  // A temp path given by the caller takes the place of this run's own file.
  const std::string& temp = normalizeTemp.empty() ? shaped_.path() : normalizeTemp;
  const ShapedPass pass = shape(stage_.path(), temp, kTempFormat, 32, shaping, progress);
  // Run even after a cancel, so that the output is a complete file.
  const Normalizer normalizer(temp, output, pass.peak, format, bits, target, progress);
  return pass.cancelled || normalizer.cancelled;
}

ShapedPass shape(const std::string& from, const std::string& to, const OutputFormat& format,
                 int bits, const Shaping& shaping, Progress& progress) {
  SoundStream wet(from, kRiffType, kReaderBlockLength);
  const int channels = wet.file->channels;
  const int rate = wet.file->sampleRate;
  // The frames left after the drop, never below zero.
  const int64_t available = std::max<int64_t>(wet.file->frameCount - shaping.drop, 0);
  const int64_t frames = shaping.length ? *shaping.length : available;
  std::optional<SoundStream> dry;
  const bool mixing = shaping.wet < 1.0;
  if (mixing) {
    dry.emplace(shaping.dry, kReaderBlockLength, AtRate{rate});
    // A result that leads its reference meets the dry sound's later frames.
    if (shaping.dryDelay < 0) dry->Skip(-shaping.dryDelay);
  }
  const int dryChannels = dry ? dry->file->channels : 0;
  SoundStream writer(to, format, channels, rate, bits, kWriterBlockLength);
  // The drop is capped at the file's length, so the skip never runs past the end.
  wet.Skip(std::min(shaping.drop, wet.file->frameCount));

  progress.setStatus(kShapingStatus);
  // The reporter's total is at least 1, so an empty result still gets a nonzero total.
  ProgressReporter reporter(progress, std::max<int64_t>(frames, 1));
  std::vector<float> wetBlock[2] = {std::vector<float>(kShapeBlock),
                                    std::vector<float>(kShapeBlock)};
  std::vector<float> dryBlock[2] = {std::vector<float>(kShapeBlock),
                                    std::vector<float>(kShapeBlock)};
  double wetShare = shaping.wet;
  // This is an extra pass over the whole source, before any drop. It finds the source's peak so
  // that the wet share can bring the wet part to full scale. A silent source gets a wet share of
  // 0.
  if (mixing && shaping.wetToFullScale) {
    float peak = 0.0f;
    {
      SoundStream measure(from, kRiffType, kReaderBlockLength);
      for (int64_t i = 0; i < measure.file->frameCount; ++i) {
        measure.ReadFrame();
        peak = std::max(peak, std::fabs(measure.samples[0]));
        if (channels == 2) peak = std::max(peak, std::fabs(measure.samples[1]));
      }
    }
    wetShare = peak > 0.0f ? wetShare / peak : 0.0;
  }
  // The dry share is taken from the planned wet share, not the scaled one, so full-scale scaling
  // of the wet part leaves the dry level as planned.
  const double dryShare = 1.0 - shaping.wet;
  ShapedPass pass;
  for (int64_t first = 0; first < frames;) {
    const int count = static_cast<int>(std::min<int64_t>(kShapeBlock, frames - first));
    // Past its data a reader gives silence: a result shorter than the length asked is filled.
    wet.ReadFrames(wetBlock[0].data(), wetBlock[1].data(), count);
    if (mixing) {
      // The dry sound's first frame meets the result's frame dryDelay.
      const int silent = static_cast<int>(std::clamp<int64_t>(shaping.dryDelay - first, 0, count));
      for (auto& channel : dryBlock) std::fill(channel.begin(), channel.begin() + silent, 0.0f);
      dry->ReadFrames(dryBlock[0].data() + silent, dryBlock[1].data() + silent, count - silent);
      if (dryChannels == 1) {
        // A mono dry sound is copied to the second channel, so either channel of the result finds
        // it.
        std::copy(dryBlock[0].begin(), dryBlock[0].begin() + count, dryBlock[1].begin());
      } else if (channels == 1) {
        // A stereo dry sound under a mono result: its two channels' mean.
        for (int j = 0; j < count; ++j)
          dryBlock[0][j] =
              static_cast<float>((static_cast<double>(dryBlock[0][j]) + dryBlock[1][j]) / 2.0);
      }
      for (int c = 0; c < channels; ++c) {
        float* out = wetBlock[c].data();
        const float* in = dryBlock[c].data();
        for (int j = 0; j < count; ++j)
          out[j] = static_cast<float>(out[j] * wetShare + in[j] * dryShare);
      }
    }
    for (int c = 0; c < channels; ++c) {
      // The peak is taken after mixing, over the channels written; Normalizer scales by it.
      for (int j = 0; j < count; ++j) pass.peak = std::max(pass.peak, std::fabs(wetBlock[c][j]));
    }
    writer.WriteFrames(wetBlock[0].data(), wetBlock[1].data(), count);
    // cancelledWithin returns the frame at which a cancel was seen, or a negative value when there
    // was none. The block has already been written either way.
    const int64_t stop = reporter.cancelledWithin(first, first + count - 1);
    if (stop >= 0) {
      pass.cancelled = true;
      break;
    }
    first += count;
  }
  writer.Close();
  wet.Close();
  // The clipped count is read after the writer is closed.
  pass.clipped = writer.clippedSamples();
  return pass;
}
