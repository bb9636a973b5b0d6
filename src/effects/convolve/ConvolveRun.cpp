#include "effects/convolve/ConvolveRun.h"

#include "base/BaseError.h"
#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "framework/Shaping.h"
#include "sound/Resampling.h"
#include "sound/SoundStream.h"

bool runConvolve(const ConvolveParams& params, Progress& progress, TempName tempName) {
  // The output takes the input's rate; the impulse is converted to it, or the run refused.
  reconcileRates(params.input, {params.impulse}, params.options.resample, progress);
  const OutputFormat format = outputFormatFor(params.output, params.options);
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
