#include "effects/phasevocoder/PhaseVocoderRun.h"

#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"
#include "framework/Normalizer.h"

bool runPhaseVocoder(const PhaseVocoderParams& params, Progress& progress) {
  const OutputFormat format = outputFormatFor(params.output, params.options);
  const LevelTarget& target = params.options.target;
  // The dialog requires no names: an empty one fails where the engine opens it.
  if (!params.input.empty() && !params.output.empty())
    refuseOverwritingInputs({params.output}, {params.input});
  // A level target goes through a temp file in the temporary directory.
  RunTempFile temp(target.any(), "");
  temp.checkedAgainst({}, {});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    int bits = 0;
    bool cancelled = false;
    {
      const PhaseVocoderEngine engine(params.input, target.any() ? temp.path() : output.path(),
                                      params.overlap, params.frameSize, params.windowCode,
                                      params.timeRatio, progress,
                                      target.any() ? kTempFormat : format);
      bits = engine.inputBits;
      cancelled = engine.cancelled;
      noticeClipping(progress, engine.clipped);
    }
    if (target.any()) {
      const Normalizer normalizer(temp.path(), output.path(), 0.0f, format, bits, target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}
