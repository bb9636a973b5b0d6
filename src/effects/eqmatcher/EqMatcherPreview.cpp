#include "effects/eqmatcher/EqMatcherPreview.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/Normalizer.h"

Preview previewEqMatcher(const EqMatcherParams& params, const PreviewRequest& request,
                         Progress& progress) {
  auto folder = std::make_shared<PreviewFolder>();
  const bool normalize = normalizing(params.normalize, params.options);
  EqMatcherParams run = params;
  run.input = folder->cut(params.input, request.stretch, "input.wav");
  // The gain is part of the curve, normalizing or not.
  run.normalize = false;
  run.options = previewRunOptions(params.options, normalize);
  run.output = folder->file("raw.wav");
  run.temp.clear();
  const bool cancelled = runEqMatcher(run, progress);
  return finishPreview(std::move(folder), run.output, normalize, request.knownGains, cancelled,
                       progress);
}
