#include "effects/decimate/DecimateRun.h"

#include "dsp/ButterworthFilter.h"
#include "framework/Provenance.h"
#include "framework/SingleOutputRun.h"

namespace {

void addFilter(std::vector<std::string>& words, const char* filter, const char* cutoff, int mode,
               float hz) {
  if (mode != ButterworthFilter::HighPass && mode != ButterworthFilter::LowPass) return;
  words.insert(words.end(), {filter, mode == ButterworthFilter::HighPass ? "hpf" : "lpf"});
  addNumber(words, cutoff, hz);
}

}  // namespace

std::vector<std::string> commandWords(const DecimateParams& params) {
  // A stage is off unless its option is given: only the stages that are on appear.
  std::vector<std::string> words = {"kex", "decimate"};
  addFile(words, "--input", params.input);
  addFile(words, "--output", params.output);
  if (params.bitReduction) addNumber(words, "--bits", params.nBits);
  if (params.justify)
    words.insert(words.end(),
                 {"--justify", params.justifyMode == kJustifyPositive ? "positive" : "negative"});
  if (params.filter1)
    addFilter(words, "--pre-filter", "--pre-cutoff", params.filterMode1, params.filterCutoff1);
  if (params.downsample) addNumber(words, "--downsample", params.targetSR);
  if (params.filter2)
    addFilter(words, "--post-filter", "--post-cutoff", params.filterMode2, params.filterCutoff2);
  addNumber(words, "--gain1", params.gain1);
  addNumber(words, "--gain2", params.gain2);
  const std::vector<std::string> run =
      runOptionWords(params.options, {.align = false, .mix = true});
  words.insert(words.end(), run.begin(), run.end());
  return words;
}

bool runDecimate(const DecimateParams& params, Progress& progress) {
  // Nothing to align: only the mix applies.
  RunOptions mixOnly = params.options;
  mixOnly.align = false;
  const Shaping shaping = shapingFor(mixOnly, params.input, outputDelay(params));
  return runSingleOutput(
      params.input, params.output, params.options, commandWords(params), progress,
      [&](const std::string& path, const OutputFormat& format) {
        DecimateParams run = params;
        run.output = path;
        const DecimateEngine engine(run, progress, format);
        return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
      },
      shaping);
}

int64_t outputDelay(const DecimateParams& params) {
  static_cast<void>(params);
  return 0;
}
