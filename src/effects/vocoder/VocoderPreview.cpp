/*
 * Runs the effect on a cut of both inputs inside a private folder and hands the raw result to
 * finishPreview for leveling. The copied params point at the cuts, so nothing the caller named is
 * touched.
 */
#include "effects/vocoder/VocoderPreview.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/Normalizer.h"

Preview previewVocoder(const VocoderParams& params, const PreviewRequest& request,
                       Progress& progress) {
  auto folder = std::make_shared<PreviewFolder>();
  const bool normalize = normalizing(params.normalize, params.options);
  VocoderParams run = params;
  run.modulator = folder->cut(params.modulator, request.stretch, "modulator.wav");
  run.carrier = folder->cut(params.carrier, request.stretch, "carrier.wav");
  // Normalizing, the engine writes its result unscaled: the gain is not applied.
  if (normalize) run.gain = 0;
  // The engine never normalizes here; finishPreview brings the raw file to the requested level.
  run.normalize = false;
  run.options = previewRunOptions(params.options, normalize);
  run.output = folder->file("raw.wav");
  run.temp.clear();
  const bool cancelled = runVocoder(run, progress);
  // The folder is moved in with the result, so its files outlive this call.
  return finishPreview(std::move(folder), run.output, normalize, request.knownGains, cancelled,
                       progress);
}
