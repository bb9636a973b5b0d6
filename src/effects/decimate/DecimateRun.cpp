#include "effects/decimate/DecimateRun.h"

#include "framework/FileIdentity.h"

bool runDecimate(const DecimateParams& params, Progress& progress) {
  refuseOverwritingInputs({params.output}, {params.input});
  const DecimateEngine engine(params, progress);
  return engine.cancelled;
}
