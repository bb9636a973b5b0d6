#include "effects/ringmod/RingModulateRun.h"

#include <optional>
#include <vector>

#include "effects/ringmod/RingModulateEngine.h"
#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "sound/Resampling.h"

bool runRingModulate(const RingModulateParams& params, Progress& progress, TempName tempName) {
  const OutputFormat format = outputFormatFor(params.output, params.options);
  const bool normalize = normalizing(params.normalize, params.options);
  std::vector<std::string> reads = {params.input1};
  if (params.mode == kRingModeFiles) {
    reads.push_back(params.input2);
    // The output takes Input 1's rate; Input 2 is converted to it, or the run refused.
    reconcileRates(params.input1, {params.input2}, params.options.resample, progress);
  }
  RunTempFile temp(normalize, params.temp, tempName);
  temp.checkedAgainst({params.output}, reads);
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    const std::string& target = normalize ? temp.path() : output.path();
    float peak = 0.0f;
    int inputBits = 0;
    bool cancelled = false;
    {
      // The engine is gone, its files closed, before the normalization reads them.
      std::optional<RingModulateEngine> engine;
      switch (params.mode) {
        case kRingModeFiles:
          engine.emplace(params.input1, params.input2, target, params.gainDb, normalize, progress,
                         format, params.options.threads);
          break;
        case kRingModeOscillator:
          engine.emplace(params.input1, target, params.frequency, params.waveform, params.gainDb,
                         normalize, progress, format, params.options.threads);
          break;
        default:
          engine.emplace(params.input1, target, params.offset, params.gainDb, normalize, progress,
                         format, params.options.threads);
          break;
      }
      peak = engine->peak;
      inputBits = engine->inputBits;
      cancelled = engine->cancelled;
      noticeClipping(progress, engine->clipped);
    }
    if (normalize) {
      const Normalizer normalizer(temp.path(), output.path(), peak, format, inputBits,
                                  params.options.target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}
