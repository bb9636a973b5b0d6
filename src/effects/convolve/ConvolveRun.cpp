#include "effects/convolve/ConvolveRun.h"

#include "framework/TempFile.h"
#include "sound/SoundStream.h"

bool runConvolve(const ConvolveParams& params, Progress& progress) {
  RunTempFile temp(params.normalize, params.temp);
  temp.checkedAgainst({params.output}, {params.input, params.impulse});
  ConvolveParams run = params;
  run.temp = temp.path();
  const ConvolveEngine engine(run, progress);
  return engine.cancelled;
}

double impulseFileSeconds(const std::string& impulsePath, const std::string& inputPath) {
  const SoundStream impulse(impulsePath, kRiffType, kReaderBlockLength);
  const SoundStream input(inputPath, kRiffType, kReaderBlockLength);
  return static_cast<double>(impulse.file->frameCount) / input.file->sampleRate;
}
