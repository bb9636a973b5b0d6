#include "effects/eqmatcher/EqMatcherRun.h"

#include <algorithm>

#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "framework/Shaping.h"
#include "sound/Resampling.h"

bool runEqMatcher(const EqMatcherParams& params, Progress& progress, TempName tempName) {
  // The output takes the input's rate; the model is converted to it, or the run refused.
  reconcileRates(params.input, {params.model}, params.options.resample, progress);
  const OutputFormat format = outputFormatFor(params.output, params.options);
  const bool normalize = normalizing(params.normalize, params.options);
  RunTempFile temp(normalize, params.temp, tempName);
  temp.checkedAgainst({params.output}, {params.model, params.input});
  ShapedRun shaped(shapingFor(params.options, params.input, outputDelay(params)));
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    EqMatcherParams engineParams = params;
    engineParams.normalize = normalize;
    engineParams.temp = temp.path();
    engineParams.output = output.path();
    // Shaped, the engine's whole result goes to the stage file as floats.
    if (shaped.active()) (normalize ? engineParams.temp : engineParams.output) = shaped.stage();
    float peak = 0.0f;
    int inputBits = 0;
    bool created = false;
    bool cancelled = false;
    {
      // The engine is gone, its files closed, before the normalization reads them.
      const EqMatcherEngine engine(engineParams, progress, shaped.active() ? kTempFormat : format);
      peak = engine.peak;
      inputBits = engine.inputBits;
      created = engine.outputCreated;
      cancelled = engine.cancelled;
      noticeClipping(progress, engine.clipped);
    }
    // A cancel before the output pass wrote anything leaves no output at all:
    // nothing to normalize, and NAME as it was.
    if (!created) {
      output.abandon();
    } else if (shaped.active()) {
      cancelled = shaped.finish(output.path(), format, inputBits, normalize, params.options.target,
                                progress, cancelled, temp.path()) ||
                  cancelled;
    } else if (normalize) {
      const Normalizer normalizer(temp.path(), output.path(), peak, format, inputBits,
                                  params.options.target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}

int64_t outputDelay(const EqMatcherParams& params) {
  return params.frameSize - params.frameSize / std::max(params.overlap, 1);
}
