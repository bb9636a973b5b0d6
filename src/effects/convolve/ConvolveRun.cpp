#include "effects/convolve/ConvolveRun.h"

#include "base/BaseError.h"
#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "framework/Provenance.h"
#include "framework/Shaping.h"
#include "sound/Resampling.h"
#include "sound/SoundStream.h"

std::vector<std::string> commandWords(const ConvolveParams& params) {
  std::vector<std::string> words = {"kex", "convolve"};
  addFile(words, "--input", params.input);
  addFile(words, "--impulse", params.impulse);
  addFile(words, "--output", params.output);
  addNumber(words, "--length", params.impulseSeconds);
  words.insert(words.end(), {"--window", std::string(functionName(params.windowCode))});
  if (params.moving) words.emplace_back("--moving");
  if (params.scaleImpulse) words.emplace_back("--scale-impulse");
  if (params.brighten) words.emplace_back("--brighten");
  // The one value is the wet percentage when mixing back, else the gain.
  if (params.normalize) words.emplace_back("--normalize");
  if (params.normalize && params.mixBack) {
    words.emplace_back("--mix-back");
    addNumber(words, "--wet", params.value);
  } else {
    addNumber(words, "--gain", params.value);
  }
  const std::vector<std::string> run =
      runOptionWords(params.options, {.align = false, .mix = true});
  words.insert(words.end(), run.begin(), run.end());
  return words;
}

bool runConvolve(const ConvolveParams& params, Progress& progress, TempName tempName) {
  // The output takes the input's rate; the impulse is converted to it, or the run refused.
  reconcileRates(params.input, {params.impulse}, params.options.resample, progress);
  const OutputFormat format =
      recorded(outputFormatFor(params.output, params.options), commandWords(params));
  const LevelTarget& target = params.options.target;
  if (params.mixBack && params.options.mixPercent < 100.0) throw BaseError(kMixWithMixBack);
  RunTempFile temp(params.normalize || target.any(), params.temp, tempName);
  temp.checkedAgainst({params.output}, {params.input, params.impulse});
  // Nothing to align: only the mix applies.
  RunOptions mixOnly = params.options;
  mixOnly.align = false;
  Shaping shaping = shapingFor(mixOnly, params.input, outputDelay(params));
  // Normalizing, the convolution (divided by its transform size) is mixed at
  // full scale, and the mix normalized again.
  shaping.wetToFullScale = params.normalize;
  ShapedRun shaped(shaping);
  // A level target is measured on the engine's finished result, normalized and
  // mixed as asked, written as floats: beside the first temp file when
  // normalizing, else in the first temp file itself.
  RunTempFile leveled(params.normalize && target.any(), temp.path(), TempName::Pattern);
  leveled.checkedAgainst({}, {});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    ConvolveParams run = params;
    run.temp = temp.path();
    if (shaped.active()) {
      // The raw convolution (or, not normalizing, with its gain) as floats; the
      // mix comes before the normalization.
      run.normalize = false;
      run.mixBack = false;
      run.value = params.normalize ? 0.0f : params.value;
      run.output = shaped.stage();
      int bits = 0;
      bool cancelled = false;
      {
        const ConvolveEngine engine(run, progress, kTempFormat);
        bits = params.normalize ? kConvolveNormalizedBits : engine.inputBits;
        cancelled = engine.cancelled;
      }
      return shaped.finish(output.path(), format, bits, params.normalize, target, progress,
                           cancelled, temp.path()) ||
             cancelled;
    }
    if (!target.any()) {
      run.output = output.path();
      const ConvolveEngine engine(run, progress, format);
      noticeClipping(progress, engine.clipped);
      return engine.cancelled;
    }
    run.output = params.normalize ? leveled.path() : temp.path();
    int bits = 0;
    bool cancelled = false;
    {
      const ConvolveEngine engine(run, progress, kTempFormat);
      bits = params.normalize ? kConvolveNormalizedBits : engine.inputBits;
      cancelled = engine.cancelled;
    }
    const Normalizer normalizer(run.output, output.path(), 0.0f, format, bits, target, progress);
    return cancelled || normalizer.cancelled;
  });
}

double impulseFileSeconds(const std::string& impulsePath, const std::string& inputPath) {
  const SoundStream impulse(impulsePath, kRiffType, kReaderBlockLength);
  const SoundStream input(inputPath, kRiffType, kReaderBlockLength);
  // As long as the impulse is once converted to the input's rate.
  const int rate = input.file->sampleRate;
  return static_cast<double>(
             convertedLength(impulse.file->frameCount, impulse.file->sampleRate, rate)) /
         rate;
}

int64_t outputDelay(const ConvolveParams& params) {
  static_cast<void>(params);
  return 0;
}
