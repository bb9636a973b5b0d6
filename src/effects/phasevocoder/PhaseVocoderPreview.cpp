/*
 * Runs the Phase Vocoder on a cut of the input inside a private PreviewFolder and hands its single
 * output to finishPreview, passing the request's known gains on unchanged.
 */
#include "effects/phasevocoder/PhaseVocoderPreview.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/Normalizer.h"

Preview previewPhaseVocoder(const PhaseVocoderParams& params, const PreviewRequest& request,
                            Progress& progress) {
  auto folder = std::make_shared<PreviewFolder>();
  const bool normalize = params.options.target.any();
  PhaseVocoderParams run = params;
  run.input = folder->cut(params.input, request.stretch, "input.wav");
  run.options = previewRunOptions(params.options, normalize);
  run.output = folder->file("raw.wav");
  // A cancel does not end the preview here; its flag goes to finishPreview with the output.
  const bool cancelled = runPhaseVocoder(run, progress);
  return finishPreview(std::move(folder), run.output, normalize, request.knownGains, cancelled,
                       progress);
}
