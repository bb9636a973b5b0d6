#include "effects/convolve/ConvolveRun.h"

#include "framework/AtomicOutput.h"
#include "sound/Resampling.h"
#include "sound/SoundStream.h"

bool runConvolve(const ConvolveParams& params, Progress& progress, TempName tempName) {
  // The output takes the input's rate; the impulse is converted to it, or the run refused.
  reconcileRates(params.input, {params.impulse}, params.options.resample, progress);
  RunTempFile temp(params.normalize, params.temp, tempName);
  temp.checkedAgainst({params.output}, {params.input, params.impulse});
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    ConvolveParams run = params;
    run.temp = temp.path();
    run.output = output.path();
    return ConvolveEngine(run, progress).cancelled;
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
