#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"

#include <algorithm>

#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "framework/Provenance.h"
#include "framework/SingleOutputRun.h"

std::vector<std::string> commandWords(const SpectralMicroscopeParams& params) {
  std::vector<std::string> words = {"kex", "microscope"};
  addFile(words, "--input", params.input);
  addFile(words, "--output", params.output);
  addNumber(words, "--bands", params.frameSize);
  words.insert(words.end(), {"--window", std::string(functionName(params.windowCode))});
  addNumber(words, "--overlap", params.overlap);
  addNumber(words, "--lower", params.lowerHz);
  addNumber(words, "--upper", params.upperHz);
  const std::vector<std::string> run = runOptionWords(params.options);
  words.insert(words.end(), run.begin(), run.end());
  return words;
}

bool runSpectralMicroscope(const SpectralMicroscopeParams& params, Progress& progress) {
  const Shaping shaping = shapingFor(params.options, params.input, outputDelay(params));
  return runSingleOutput(
      params.input, params.output, params.options, commandWords(params), progress,
      [&](const std::string& path, const OutputFormat& format) {
        const SpectralMicroscopeEngine engine(params.input, path, params.overlap, params.frameSize,
                                              params.windowCode, params.upperHz, params.lowerHz,
                                              progress, format, params.options.threadCount());
        return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
      },
      shaping);
}

int64_t outputDelay(const SpectralMicroscopeParams& params) {
  return params.frameSize - params.frameSize / std::max(params.overlap, 1);
}
