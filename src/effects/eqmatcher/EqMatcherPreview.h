#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/Progress.h"
#include "effects/eqmatcher/EqMatcherCurve.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "framework/Preview.h"

// The whole-file analyses previews have made, by the two files (their paths,
// sizes and times) and the settings the curve depends on: only the first
// preview of a pair waits for it, and a changed file or setting analyses
// again. Shared between the threads previews run on.
class EqMatcherCurveCache {
 public:
  // The curve of `params`, analysed now when it is not kept; null when the
  // analysis was cancelled.
  std::shared_ptr<const EqMatcherCurve> curveFor(const EqMatcherParams& params, Progress& progress);
  // How many analyses have run.
  int analyses() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const EqMatcherCurve>> curves_;
  int analyses_ = 0;
};

// The EQ Matcher on a stretch of the input with the whole files' curve (from
// `cache`), run in a private folder with its own run function, normalization
// and level targets off, then brought to the level PreviewRequest asks for.
// Nothing the params name is written.
Preview previewEqMatcher(const EqMatcherParams& params, const PreviewRequest& request,
                         Progress& progress, EqMatcherCurveCache& cache);
// The same with a cache of its own: the analysis is made afresh.
Preview previewEqMatcher(const EqMatcherParams& params, const PreviewRequest& request,
                         Progress& progress);
