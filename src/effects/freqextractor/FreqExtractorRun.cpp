#include "effects/freqextractor/FreqExtractorRun.h"

#include <string>
#include <vector>

#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"
#include "sound/Resampling.h"

bool runFreqExtractor(const FreqExtractorParams& params, Progress& progress) {
  std::vector<std::string> reads = {params.inputPath};
  // An unnamed profile is no file to compare with; the engine refuses to open it.
  if (params.UseI && !params.inProfilePath.empty()) reads.push_back(params.inProfilePath);
  if (params.UseO && !params.outProfilePath.empty()) reads.push_back(params.outProfilePath);
  refuseOverwritingInputs({params.lrPath, params.ioPath}, reads);
  // The outputs take the input's rate; the profiles are converted to it, or the run refused.
  reconcileRates(params.inputPath, {reads.begin() + 1, reads.end()}, params.options.resample,
                 progress);
  AtomicOutput lr(params.lrPath);
  AtomicOutput io(params.ioPath);
  return writeOutputs({&lr, &io}, [&] {
    FreqExtractorParams run = params;
    run.lrPath = lr.path();
    run.ioPath = io.path();
    return FreqExtractorEngine(run, progress).cancelled;
  });
}
