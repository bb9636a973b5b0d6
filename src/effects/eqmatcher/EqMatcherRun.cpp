#include "effects/eqmatcher/EqMatcherRun.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/BaseError.h"
#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"
#include "framework/Normalizer.h"
#include "framework/Shaping.h"
#include "sound/Resampling.h"

namespace {

// What the run needs of the engine once it is gone.
struct EngineOutcome {
  float peak = 0.0f;
  int inputBits = 0;
  bool created = false;
  bool cancelled = false;
};

EngineOutcome outcomeOf(const EqMatcherEngine& engine, Progress& progress) {
  noticeClipping(progress, engine.clipped);
  return {engine.peak, engine.inputBits, engine.outputCreated, engine.cancelled};
}

// The run around the engine `runEngine(engineParams, format)` runs: the temp
// file, the atomic output and the normalization. `writes` are further files
// the run writes, refused like the output; `finish(cancelled)` is called once
// the output is complete.
bool runAround(
    const EqMatcherParams& params, std::vector<std::string> writes,
    const std::vector<std::string>& reads, Progress& progress, TempName tempName,
    const std::function<EngineOutcome(const EqMatcherParams&, const OutputFormat&)>& runEngine,
    const std::function<void(bool)>& finish = [](bool) {}) {
  const OutputFormat format = outputFormatFor(params.output, params.options);
  const bool normalize = normalizing(params.normalize, params.options);
  RunTempFile temp(normalize, params.temp, tempName);
  writes.insert(writes.begin(), params.output);
  temp.checkedAgainst(writes, reads);
  ShapedRun shaped(shapingFor(params.options, params.input, outputDelay(params)));
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    EqMatcherParams engineParams = params;
    engineParams.normalize = normalize;
    engineParams.temp = temp.path();
    engineParams.output = output.path();
    // Shaped, the engine's whole result goes to the stage file as floats.
    if (shaped.active()) (normalize ? engineParams.temp : engineParams.output) = shaped.stage();
    // The engine is gone, its files closed, before the normalization reads them.
    const EngineOutcome engine = runEngine(engineParams, shaped.active() ? kTempFormat : format);
    bool cancelled = engine.cancelled;
    // A cancel before the output pass wrote anything leaves no output at all:
    // nothing to normalize, and NAME as it was.
    if (!engine.created) {
      output.abandon();
    } else if (shaped.active()) {
      cancelled = shaped.finish(output.path(), format, engine.inputBits, normalize,
                                params.options.target, progress, cancelled, temp.path()) ||
                  cancelled;
    } else if (normalize) {
      const Normalizer normalizer(temp.path(), output.path(), engine.peak, format, engine.inputBits,
                                  params.options.target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    finish(cancelled);
    return cancelled;
  });
}

}  // namespace

bool runEqMatcher(const EqMatcherParams& params, Progress& progress, TempName tempName) {
  // The output takes the input's rate; the model is converted to it, or the run refused.
  reconcileRates(params.input, {params.model}, params.options.resample, progress);
  const std::vector<std::string> reads = {params.model, params.input};
  if (params.curveOut.empty()) {
    return runAround(params, {}, reads, progress, tempName,
                     [&](const EqMatcherParams& engineParams, const OutputFormat& format) {
                       return outcomeOf(EqMatcherEngine(engineParams, progress, format), progress);
                     });
  }
  // The curve is written whole or not at all, and not at all when the run is
  // cancelled, wherever that happened.
  std::optional<AtomicOutput> curveOutput;
  return runAround(
      params, {params.curveOut}, reads, progress, tempName,
      [&](const EqMatcherParams& engineParams, const OutputFormat& format) {
        curveOutput.emplace(params.curveOut);
        const std::optional<EqMatcherCurve> curve = analyseEqMatch(engineParams, progress);
        if (!curve) {
          EngineOutcome stopped;
          stopped.cancelled = true;
          return stopped;
        }
        try {
          writeEqMatchCurve(*curve, curveOutput->path());
        } catch (const BaseError& error) {
          throw BaseError(curveOutput->named(error.what()));
        }
        return outcomeOf(EqMatcherEngine(engineParams, *curve, progress, format), progress);
      },
      [&](bool cancelled) {
        if (!curveOutput) return;
        if (cancelled)
          curveOutput->abandon();
        else
          curveOutput->commit();
      });
}

bool runEqMatcherWith(const EqMatcherParams& params, const EqMatcherCurve& curve,
                      Progress& progress, TempName tempName) {
  return runAround(params, {}, {params.input}, progress, tempName,
                   [&](const EqMatcherParams& engineParams, const OutputFormat& format) {
                     return outcomeOf(EqMatcherEngine(engineParams, curve, progress, format),
                                      progress);
                   });
}

bool saveEqMatchCurve(const EqMatcherParams& params, Progress& progress) {
  reconcileRates(params.input, {params.model}, params.options.resample, progress);
  refuseOverwritingInputs({params.curveOut}, {params.model, params.input});
  AtomicOutput output(params.curveOut);
  return writeOutputs({&output}, [&] {
    const std::optional<EqMatcherCurve> curve = analyseEqMatch(params, progress);
    if (!curve) {
      output.abandon();
      return true;
    }
    writeEqMatchCurve(*curve, output.path());
    return false;
  });
}

int64_t outputDelay(const EqMatcherParams& params) {
  return params.frameSize - params.frameSize / std::max(params.overlap, 1);
}
