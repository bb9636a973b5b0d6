#include "effects/decimate/DecimateRun.h"

#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"
#include "framework/Normalizer.h"

bool runDecimate(const DecimateParams& params, Progress& progress) {
  const OutputFormat format = outputFormatFor(params.output, params.options);
  const LevelTarget& target = params.options.target;
  refuseOverwritingInputs({params.output}, {params.input});
  // A level target goes through a temp file in the temporary directory.
  RunTempFile temp(target.any(), "");
  temp.checkedAgainst({}, {});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    DecimateParams run = params;
    run.output = target.any() ? temp.path() : output.path();
    int bits = 0;
    bool cancelled = false;
    {
      const DecimateEngine engine(run, progress, target.any() ? kTempFormat : format);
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
