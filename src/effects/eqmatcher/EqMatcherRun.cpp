#include "effects/eqmatcher/EqMatcherRun.h"

#include "framework/Normalizer.h"
#include "framework/TempFile.h"

bool runEqMatcher(const EqMatcherParams& params, Progress& progress) {
  RunTempFile temp(params.normalize, params.temp);
  temp.checkedAgainst({params.output}, {params.model, params.input});

  EqMatcherParams engineParams = params;
  engineParams.temp = temp.path();
  float peak = 0.0f;
  int inputBits = 0;
  bool created = false;
  bool cancelled = false;
  {
    // The engine is gone, its files closed, before the normalization reads them.
    const EqMatcherEngine engine(engineParams, progress);
    peak = engine.peak;
    inputBits = engine.inputBits;
    created = engine.outputCreated;
    cancelled = engine.cancelled;
  }
  // A cancel before the output pass wrote anything leaves nothing to normalize.
  if (params.normalize && created) {
    const Normalizer normalizer(temp.path(), params.output, peak, inputBits, progress);
    cancelled = cancelled || normalizer.cancelled;
  }
  return cancelled;
}
