/*
 * Connects the Decimate engine to the shared single-output run. The mix shaping is worked out with
 * alignment off, and each pass builds a DecimateEngine on a copy of params aimed at the path and
 * format that runSingleOutput supplies.
 */
#include "effects/decimate/DecimateRun.h"

#include "framework/SingleOutputRun.h"

bool runDecimate(const DecimateParams& params, Progress& progress) {
  // Nothing to align: only the mix applies.
  RunOptions mixOnly = params.options;
  mixOnly.align = false;
  const Shaping shaping = shapingFor(mixOnly, params.input, outputDelay(params));
  return runSingleOutput(
      params.input, params.output, params.options, progress,
      [&](const std::string& path, const OutputFormat& format) {
        DecimateParams run = params;
        run.output = path;
        const DecimateEngine engine(run, progress, format);
        return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
      },
      shaping);
}

int64_t outputDelay(const DecimateParams& params) {
  static_cast<void>(params);
  return 0;
}
