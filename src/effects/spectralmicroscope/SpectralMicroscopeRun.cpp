#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "framework/SingleOutputRun.h"

bool runSpectralMicroscope(const SpectralMicroscopeParams& params, Progress& progress) {
  return runSingleOutput(params.input, params.output, params.options, progress,
                         [&](const std::string& path, const OutputFormat& format) {
                           const SpectralMicroscopeEngine engine(
                               params.input, path, params.overlap, params.frameSize,
                               params.windowCode, params.upperHz, params.lowerHz, progress, format,
                               params.options.threadCount());
                           return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
                         });
}
