#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"

bool runSpectralMicroscope(const SpectralMicroscopeParams& params, Progress& progress) {
  refuseOverwritingInputs({params.output}, {params.input});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    return SpectralMicroscopeEngine(params.input, output.path(), params.overlap, params.frameSize,
                                    params.windowCode, params.upperHz, params.lowerHz, progress)
        .cancelled;
  });
}
