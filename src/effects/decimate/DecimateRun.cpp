#include "effects/decimate/DecimateRun.h"

#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"

bool runDecimate(const DecimateParams& params, Progress& progress) {
  refuseOverwritingInputs({params.output}, {params.input});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    DecimateParams run = params;
    run.output = output.path();
    return DecimateEngine(run, progress).cancelled;
  });
}
