#include "effects/convolve/ConvolvePreview.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "framework/Normalizer.h"
#include "sound/SoundStream.h"

namespace {

// mix(wet, dry) for every sample, as floats into `output`: the dry sound in
// step from the first frame (Convolve has no delay) and silent past its end, a
// mono dry feeding both sides. False when cancelled.
template <typename Mix>
bool mixWithDry(const std::string& wetPath, const std::string& dryPath, const std::string& output,
                Mix mix, Progress& progress) {
  SoundStream wet(wetPath, kRiffType, kReaderBlockLength);
  SoundStream dry(dryPath, kRiffType, kReaderBlockLength);
  const int channels = wet.file->channels;
  const bool dryStereo = dry.file->channels == 2;
  const int64_t frames = wet.file->frameCount;
  SoundStream writer(output, kTempFormat, channels, wet.file->sampleRate, 32, kWriterBlockLength);
  std::vector<float> w[2], d[2];
  for (int c = 0; c < 2; ++c) {
    w[c].resize(kWriterBlockLength);
    d[c].resize(kWriterBlockLength);
  }
  bool cancelled = false;
  for (int64_t at = 0; at < frames && !cancelled;) {
    const int count = static_cast<int>(std::min<int64_t>(kWriterBlockLength, frames - at));
    wet.ReadFrames(w[0].data(), w[1].data(), count);
    dry.ReadFrames(d[0].data(), d[1].data(), count);
    for (int c = 0; c < channels; ++c) {
      const float* dryValues = d[c == 1 && dryStereo ? 1 : 0].data();
      for (int j = 0; j < count; ++j) w[c][j] = mix(w[c][j], dryValues[j]);
    }
    writer.WriteFrames(w[0].data(), w[1].data(), count);
    at += count;
    cancelled = progress.checkCancel();
  }
  writer.Close();
  return !cancelled;
}

}  // namespace

Preview previewConvolve(const ConvolveParams& params, const PreviewRequest& request,
                        Progress& progress) {
  auto folder = std::make_shared<PreviewFolder>();
  const bool normalize = normalizing(params.normalize, params.options);
  ConvolveParams run = params;
  run.input = folder->cut(params.input, request.stretch, "input.wav");
  // Normalizing, the value is the wet share, not a gain: the raw result is unscaled.
  if (params.normalize) run.value = 0.0f;
  run.normalize = false;
  run.mixBack = false;
  run.options = previewRunOptions(params.options, normalize);
  run.output = folder->file("raw.wav");
  run.temp.clear();
  // Normalizing with a dry share, the full run brings its result to full scale
  // before the mix (the raw level means nothing): the preview mixes the raw
  // result brought to full scale by the stretch's own peak, then takes the
  // mix to full scale by its own peak too.
  const bool dryShare = normalize && !params.mixBack && params.options.mixPercent < 100.0;
  if (dryShare) run.options.mixPercent = 100.0;
  const bool cancelled = runConvolve(run, progress);
  if (dryShare && !cancelled) {
    const double peak = filePeak(run.output);
    const std::string mixed = folder->file("mixed.wav");
    // wet · scale · share + dry · (1 − share)
    const float scale = peak > 0.0 ? static_cast<float>(1.0 / peak) : 0.0f;
    const auto share = static_cast<float>(params.options.mixPercent * 0.01);
    const bool mixedAll = mixWithDry(
        run.output, run.input, mixed,
        [=](float w, float d) { return w * scale * share + (1.0f - share) * d; }, progress);
    return finishPreview(std::move(folder), mixed, true, {}, !mixedAll, progress);
  }
  if (!(params.normalize && params.mixBack) || cancelled)
    return finishPreview(std::move(folder), run.output, normalize, request.knownGains, cancelled,
                         progress);

  float e = 0.0f;
  double after = 1.0;
  if (!request.knownGains.empty()) {
    e = static_cast<float>(request.knownGains.front());
    for (size_t i = 1; i < request.knownGains.size(); ++i) after *= request.knownGains[i];
  } else {
    const double peak = filePeak(run.output);
    e = peak > 0.0 ? static_cast<float>(1.0 / peak) : 0.0f;
  }
  Preview preview;
  preview.folder = std::move(folder);
  preview.gain = e;
  preview.path = preview.folder->file("preview.wav");
  // (e·a·wet + (1 − a)·dry) / 2, then times `after`, as the full run mixes back.
  const auto a = static_cast<float>(params.value * 0.01);
  const float we = e * a;
  const float dryGain = 1.0f - a;
  preview.cancelled = !mixWithDry(
      run.output, run.input, preview.path,
      [=](float w, float d) { return static_cast<float>((w * we + dryGain * d) / 2.0f * after); },
      progress);
  return preview;
}
