/*
 * Connects Spectral Microscope params to the shared single-output runner. shapingFor gets the
 * output delay. runSingleOutput hands the lambda the path and format to write, and the engine's
 * constructor does the whole pass there before reporting bits, cancellation and clipping.
 */
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

#include <algorithm>

#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "framework/SingleOutputRun.h"

bool runSpectralMicroscope(const SpectralMicroscopeParams& params, Progress& progress) {
  const Shaping shaping = shapingFor(params.options, params.input, outputDelay(params));
  return runSingleOutput(
      params.input, params.output, params.options, progress,
      [&](const std::string& path, const OutputFormat& format) {
        const SpectralMicroscopeEngine engine(params.input, path, params.overlap, params.frameSize,
                                              params.windowCode, params.upperHz, params.lowerHz,
                                              progress, format, params.options.threadCount());
        return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
      },
      shaping);
}

int64_t outputDelay(const SpectralMicroscopeParams& params) {
  // Overlap below 1 is treated as 1, so it never divides by zero. For example, 1024 bands at
  // overlap 2 give 512.
  return params.frameSize - params.frameSize / std::max(params.overlap, 1);
}
