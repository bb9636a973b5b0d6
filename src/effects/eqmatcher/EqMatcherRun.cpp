#include "effects/eqmatcher/EqMatcherRun.h"

#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "framework/Provenance.h"
#include "sound/Resampling.h"

std::vector<std::string> commandWords(const EqMatcherParams& params) {
  std::vector<std::string> words = {"kex", "eqmatch"};
  addFile(words, "--model", params.model);
  addFile(words, "--input", params.input);
  addFile(words, "--output", params.output);
  addNumber(words, "--bands", params.frameSize);
  words.insert(words.end(), {"--window", std::string(functionName(params.windowCode))});
  addNumber(words, "--overlap", params.overlap);
  addNumber(words, "--smear", params.smearPercent);
  addNumber(words, "--strength", params.strengthPercent);
  addNumber(words, "--gain", params.gainDb);
  addNumber(words, "--model-gate", params.modelGateDb);
  addNumber(words, "--input-gate", params.sourceGateDb);
  words.emplace_back(params.normalize ? "--normalize" : "--no-normalize");
  const std::vector<std::string> run = runOptionWords(params.options);
  words.insert(words.end(), run.begin(), run.end());
  return words;
}

bool runEqMatcher(const EqMatcherParams& params, Progress& progress, TempName tempName) {
  // The output takes the input's rate; the model is converted to it, or the run refused.
  reconcileRates(params.input, {params.model}, params.options.resample, progress);
  const OutputFormat format =
      recorded(outputFormatFor(params.output, params.options), commandWords(params));
  const bool normalize = normalizing(params.normalize, params.options);
  RunTempFile temp(normalize, params.temp, tempName);
  temp.checkedAgainst({params.output}, {params.model, params.input});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    EqMatcherParams engineParams = params;
    engineParams.normalize = normalize;
    engineParams.temp = temp.path();
    engineParams.output = output.path();
    float peak = 0.0f;
    int inputBits = 0;
    bool created = false;
    bool cancelled = false;
    {
      // The engine is gone, its files closed, before the normalization reads them.
      const EqMatcherEngine engine(engineParams, progress, format);
      peak = engine.peak;
      inputBits = engine.inputBits;
      created = engine.outputCreated;
      cancelled = engine.cancelled;
      noticeClipping(progress, engine.clipped);
    }
    // A cancel before the output pass wrote anything leaves no output at all:
    // nothing to normalize, and NAME as it was.
    if (!created) {
      output.abandon();
    } else if (normalize) {
      const Normalizer normalizer(temp.path(), output.path(), peak, format, inputBits,
                                  params.options.target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}
