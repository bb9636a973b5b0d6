/*
 * Previews the EQ Matcher on a stretch of the input while keeping the whole-file analysis in a
 * cache. The cache is keyed by the identities of both files and by every setting the curve depends
 * on. curveFor looks a key up and, on a miss, analyses under the same mutex. previewEqMatcher
 * reconciles the rates, fetches the curve, cuts the stretch into a private folder and runs the
 * output pass alone into raw.wav with normalization off. It then leaves the level to
 * finishPreview.
 */
#include "effects/eqmatcher/EqMatcherPreview.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "framework/Normalizer.h"
#include "sound/Resampling.h"

namespace {

// A file as the cache tells it apart: its path, size and last change.
std::string fileKey(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  const auto time = std::filesystem::last_write_time(path, error);
  std::ostringstream key;
  // The parts are joined by a separator character so that a path cannot run into the size. When
  // the shared error code is set, the size is written as 0, so a file that cannot be queried still
  // gets a key.
  key << path << '\x1f' << (error ? 0 : size) << '\x1f' << time.time_since_epoch().count();
  return key.str();
}

std::string curveKey(const EqMatcherParams& p) {
  std::ostringstream key;
  // Only settings that shape the curve are in the key, together with the resample policy. Output
  // paths and normalization are left out, so previews that differ only in those share one
  // analysis.
  key << fileKey(p.model) << '\x1e' << fileKey(p.input) << '\x1e' << p.frameSize << ' '
      << p.windowCode << ' ' << p.overlap << ' ' << p.smearPercent << ' ' << p.modelGateDb << ' '
      << p.sourceGateDb << ' ' << p.strengthPercent << ' ' << p.gainDb << ' ' << p.options.resample;
  return key.str();
}

}  // namespace

std::shared_ptr<const EqMatcherCurve> EqMatcherCurveCache::curveFor(const EqMatcherParams& params,
                                                                    Progress& progress) {
  const std::string key = curveKey(params);
  // Held through the analysis: a second preview of the same pair waits for it
  // rather than analysing again.
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto kept = curves_.find(key);
  // A hit returns the kept curve without analysing, and analyses_ stays unchanged.
  if (kept != curves_.end()) return kept->second;
  std::optional<EqMatcherCurve> curve = analyseEqMatch(params, progress);
  // The count goes up even when the analysis is cancelled.
  ++analyses_;
  // A cancelled analysis is not stored, so the next request for the same key analyses again.
  if (!curve) return nullptr;
  auto shared = std::make_shared<const EqMatcherCurve>(std::move(*curve));
  curves_[key] = shared;
  return shared;
}

int EqMatcherCurveCache::analyses() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return analyses_;
}

Preview previewEqMatcher(const EqMatcherParams& params, const PreviewRequest& request,
                         Progress& progress, EqMatcherCurveCache& cache) {
  // The model is analysed at the input's rate, as the run does.
  reconcileRates(params.input, {params.model}, params.options.resample, progress);
  const std::shared_ptr<const EqMatcherCurve> curve = cache.curveFor(params, progress);
  // With no curve the output pass is not run; the preview comes back marked as cancelled.
  if (!curve) return Preview{nullptr, "", 1.0, true};
  auto folder = std::make_shared<PreviewFolder>();
  // This is read before run.normalize is cleared, so finishPreview and the run options still see
  // the user's choice.
  const bool normalize = normalizing(params.normalize, params.options);
  EqMatcherParams run = params;
  run.input = folder->cut(params.input, request.stretch, "input.wav");
  // The gain is part of the curve, normalizing or not.
  run.normalize = false;
  run.options = previewRunOptions(params.options, normalize);
  run.output = folder->file("raw.wav");
  // Temp and curve paths are cleared, and the output lies in the folder, so nothing the params
  // name gets written.
  run.temp.clear();
  run.curveOut.clear();
  // The stretch goes through the gains of the whole files, not gains of its own.
  const bool cancelled = runEqMatcherWith(run, *curve, progress);
  return finishPreview(std::move(folder), run.output, normalize, request.knownGains, cancelled,
                       progress);
}

Preview previewEqMatcher(const EqMatcherParams& params, const PreviewRequest& request,
                         Progress& progress) {
  // The cache lives only for this call, so every call analyses both files.
  EqMatcherCurveCache cache;
  return previewEqMatcher(params, request, progress, cache);
}
