#include "effects/phasevocoder/PhaseVocoderRun.h"

#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"

bool runPhaseVocoder(const PhaseVocoderParams& params, Progress& progress) {
  // The dialog requires no names: an empty one fails where the engine opens it.
  if (!params.input.empty() && !params.output.empty())
    refuseOverwritingInputs({params.output}, {params.input});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    return PhaseVocoderEngine(params.input, output.path(), params.overlap, params.frameSize,
                              params.windowCode, params.timeRatio, progress)
        .cancelled;
  });
}
