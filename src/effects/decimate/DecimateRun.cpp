#include "effects/decimate/DecimateRun.h"

#include "framework/SingleOutputRun.h"

bool runDecimate(const DecimateParams& params, Progress& progress) {
  return runSingleOutput(params.input, params.output, params.options, progress,
                         [&](const std::string& path, const OutputFormat& format) {
                           DecimateParams run = params;
                           run.output = path;
                           const DecimateEngine engine(run, progress, format);
                           return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
                         });
}
