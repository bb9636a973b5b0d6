#include "effects/convolve/ConvolveRun.h"

#include "framework/AtomicOutput.h"
#include "sound/SoundStream.h"

bool runConvolve(const ConvolveParams& params, Progress& progress, TempName tempName) {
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
  return static_cast<double>(impulse.file->frameCount) / input.file->sampleRate;
}
