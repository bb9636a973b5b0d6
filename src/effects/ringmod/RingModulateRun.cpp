/*
 * Carries out one run. It settles the output format and normalization, reconciles rates and checks
 * the temp file, then writes inside writeOutputs by building the chosen mode's engine into one of
 * three targets. With shaping active, the engine writes floats to the stage file and ShapedRun
 * finishes into the output. Otherwise a normalizing run fills the temp file and a Normalizer
 * scales it into the output, and a plain run writes the output directly. outputDelay gives offset
 * mode's negative lag for shaping and previews.
 */
#include "effects/ringmod/RingModulateRun.h"

#include <optional>
#include <vector>

#include "effects/ringmod/RingModulateEngine.h"
#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "framework/Shaping.h"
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
  // The output and every file read are checked before any output is opened.
  temp.checkedAgainst({params.output}, reads);
  // Nothing to align: only the mix applies.
  RunOptions mixOnly = params.options;
  mixOnly.align = false;
  ShapedRun shaped(shapingFor(mixOnly, params.input1, outputDelay(params)));
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    // Shaped, the engine's whole result goes to the stage file as floats.
    const std::string& target = shaped.active() ? shaped.stage()
                                : normalize     ? temp.path()
                                                : output.path();
    const OutputFormat engineFormat = shaped.active() ? kTempFormat : format;
    float peak = 0.0f;
    int inputBits = 0;
    bool cancelled = false;
    {
      // The engine is gone, its files closed, before the normalization reads them.
      std::optional<RingModulateEngine> engine;
      // Any mode other than files or oscillator, an out-of-range value included, runs the offset
      // engine.
      switch (params.mode) {
        case kRingModeFiles:
          engine.emplace(params.input1, params.input2, target, params.gainDb, normalize, progress,
                         engineFormat, params.options.threads);
          break;
        case kRingModeOscillator:
          engine.emplace(params.input1, target, params.frequency, params.waveform, params.gainDb,
                         normalize, progress, engineFormat, params.options.threads);
          break;
        default:
          engine.emplace(params.input1, target, params.offset, params.gainDb, normalize, progress,
                         engineFormat, params.options.threads);
          break;
      }
      peak = engine->peak;
      inputBits = engine->inputBits;
      cancelled = engine->cancelled;
      noticeClipping(progress, engine->clipped);
    }
    if (shaped.active()) {
      // finish is called first and its result ORed with the engine's, so shaping is finished even
      // after a cancelled engine.
      cancelled = shaped.finish(output.path(), format, inputBits, normalize, params.options.target,
                                progress, cancelled, temp.path()) ||
                  cancelled;
    } else if (normalize) {
      const Normalizer normalizer(temp.path(), output.path(), peak, format, inputBits,
                                  params.options.target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}

int64_t outputDelay(const RingModulateParams& params) {
  // For example, offset 10 gives -10; the other modes give 0.
  return params.mode == kRingModeOffset ? -static_cast<int64_t>(params.offset) : 0;
}
