/*
 * Runs the ordinary runRingModulate on cut stretches of the inputs inside a PreviewFolder, writing
 * raw.wav with normalization off. When the run would normalize, the gain is zeroed to match the
 * engine's unscaled output, and finishPreview then levels the result.
 */
#include "effects/ringmod/RingModulatePreview.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/Normalizer.h"

Preview previewRingModulate(const RingModulateParams& params, const PreviewRequest& request,
                            Progress& progress) {
  auto folder = std::make_shared<PreviewFolder>();
  const bool normalize = normalizing(params.normalize, params.options);
  RingModulateParams run = params;
  run.input1 = folder->cut(params.input1, request.stretch, "input1.wav");
  if (params.mode == kRingModeFiles)
    run.input2 = folder->cut(params.input2, request.stretch, "input2.wav");
  // Normalizing, the engine writes the product unscaled: the gain is not applied.
  if (normalize) run.gainDb = 0.0f;
  run.normalize = false;
  run.options = previewRunOptions(params.options, normalize);
  run.output = folder->file("raw.wav");
  // An empty temp path stands for a new temp file.
  run.temp.clear();
  const bool cancelled = runRingModulate(run, progress);
  return finishPreview(std::move(folder), run.output, normalize, request.knownGains, cancelled,
                       progress);
}
