#include "effects/phasevocoder/PhaseVocoderRun.h"

#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "framework/SingleOutputRun.h"

bool runPhaseVocoder(const PhaseVocoderParams& params, Progress& progress) {
  return runSingleOutput(params.input, params.output, params.options, progress,
                         [&](const std::string& path, const OutputFormat& format) {
                           const PhaseVocoderEngine engine(params.input, path, params.overlap,
                                                           params.frameSize, params.windowCode,
                                                           params.timeRatio, progress, format,
                                                           params.options.threadCount());
                           return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
                         });
}
