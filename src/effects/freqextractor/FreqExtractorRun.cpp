#include "effects/freqextractor/FreqExtractorRun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"
#include "framework/Normalizer.h"
#include "framework/Shaping.h"
#include "sound/Resampling.h"

bool runFreqExtractor(const FreqExtractorParams& params, Progress& progress) {
  const OutputFormat lrFormat = outputFormatFor(params.lrPath, params.options);
  const OutputFormat ioFormat = outputFormatFor(params.ioPath, params.options);
  const LevelTarget& target = params.options.target;
  std::vector<std::string> reads = {params.inputPath};
  // An unnamed profile is no file to compare with; the engine refuses to open it.
  if (params.UseI && !params.inProfilePath.empty()) reads.push_back(params.inProfilePath);
  if (params.UseO && !params.outProfilePath.empty()) reads.push_back(params.outProfilePath);
  refuseOverwritingInputs({params.lrPath, params.ioPath}, reads);
  // The outputs take the input's rate; the profiles are converted to it, or the run refused.
  reconcileRates(params.inputPath, {reads.begin() + 1, reads.end()}, params.options.resample,
                 progress);
  // A level target takes each output to it on its own, through a temp file each.
  RunTempFile lrTemp(target.any(), "");
  RunTempFile ioTemp(target.any(), "");
  lrTemp.checkedAgainst({}, {});
  ioTemp.checkedAgainst({}, {});
  // Aligned, each output is cut in step with the input; the Extractor takes no mix.
  const Shaping shaping = shapingFor(params.options, params.inputPath, outputDelay(params), false);
  ShapedRun lrShaped(shaping);
  ShapedRun ioShaped(shaping);
  AtomicOutput lr(params.lrPath);
  AtomicOutput io(params.ioPath);
  return writeOutputs({&lr, &io}, [&] {
    if (shaping.active()) {
      FreqExtractorParams run = params;
      run.lrPath = lrShaped.stage();
      run.ioPath = ioShaped.stage();
      int bits = 0;
      bool cancelled = false;
      {
        const FreqExtractorEngine engine(run, progress, kTempFormat, kTempFormat);
        bits = engine.inputBits;
        cancelled = engine.cancelled;
      }
      // Both, even after a cancel, so that both outputs are complete files.
      const bool lrCancelled =
          lrShaped.finish(lr.path(), lrFormat, bits, false, target, progress, cancelled);
      const bool ioCancelled =
          ioShaped.finish(io.path(), ioFormat, bits, false, target, progress, cancelled);
      return cancelled || lrCancelled || ioCancelled;
    }
    FreqExtractorParams run = params;
    run.lrPath = target.any() ? lrTemp.path() : lr.path();
    run.ioPath = target.any() ? ioTemp.path() : io.path();
    int bits = 0;
    bool cancelled = false;
    {
      const FreqExtractorEngine engine(run, progress, target.any() ? kTempFormat : lrFormat,
                                       target.any() ? kTempFormat : ioFormat);
      bits = engine.inputBits;
      cancelled = engine.cancelled;
      noticeClipping(progress, engine.clipped);
    }
    if (target.any()) {
      const Normalizer lrNormalizer(lrTemp.path(), lr.path(), 0.0f, lrFormat, bits, target,
                                    progress);
      // Run even after a cancel, so that both outputs are complete files.
      const Normalizer ioNormalizer(ioTemp.path(), io.path(), 0.0f, ioFormat, bits, target,
                                    progress);
      cancelled = cancelled || lrNormalizer.cancelled || ioNormalizer.cancelled;
    }
    return cancelled;
  });
}

int64_t outputDelay(const FreqExtractorParams& params) {
  return params.frameSize - params.frameSize / std::max(params.overlap, 1);
}
