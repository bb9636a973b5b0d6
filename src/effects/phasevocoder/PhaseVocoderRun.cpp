#include "effects/phasevocoder/PhaseVocoderRun.h"

#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "framework/Provenance.h"
#include "framework/SingleOutputRun.h"

std::vector<std::string> commandWords(const PhaseVocoderParams& params) {
  std::vector<std::string> words = {"kex", "phasevocoder"};
  addFile(words, "--input", params.input);
  addFile(words, "--output", params.output);
  addNumber(words, "--bands", params.frameSize);
  words.insert(words.end(), {"--window", std::string(functionName(params.windowCode))});
  addNumber(words, "--overlap", params.overlap);
  addNumber(words, "--time-ratio", params.timeRatio);
  const std::vector<std::string> run = runOptionWords(params.options);
  words.insert(words.end(), run.begin(), run.end());
  return words;
}

bool runPhaseVocoder(const PhaseVocoderParams& params, Progress& progress) {
  return runSingleOutput(params.input, params.output, params.options, commandWords(params),
                         progress, [&](const std::string& path, const OutputFormat& format) {
                           const PhaseVocoderEngine engine(params.input, path, params.overlap,
                                                           params.frameSize, params.windowCode,
                                                           params.timeRatio, progress, format,
                                                           params.options.threadCount());
                           return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
                         });
}
