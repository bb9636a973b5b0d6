#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "framework/FileIdentity.h"

bool runSpectralMicroscope(const SpectralMicroscopeParams& params, Progress& progress) {
  refuseOverwritingInputs({params.output}, {params.input});
  const SpectralMicroscopeEngine engine(params.input, params.output, params.overlap,
                                        params.frameSize, params.windowCode, params.upperHz,
                                        params.lowerHz, progress);
  return engine.cancelled;
}
