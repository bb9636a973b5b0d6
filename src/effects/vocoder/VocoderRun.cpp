#include "effects/vocoder/VocoderRun.h"

#include <algorithm>

#include "framework/AtomicOutput.h"
#include "framework/Normalizer.h"
#include "framework/Shaping.h"
#include "sound/Resampling.h"

bool runVocoder(const VocoderParams& params, Progress& progress, TempName tempName) {
  // The output takes the modulator's rate; the carrier is converted to it, or the run refused.
  reconcileRates(params.modulator, {params.carrier}, params.options.resample, progress);
  const OutputFormat format = outputFormatFor(params.output, params.options);
  const bool normalize = normalizing(params.normalize, params.options);
  RunTempFile temp(normalize, params.temp, tempName);
  temp.checkedAgainst({params.output}, {params.carrier, params.modulator});
  ShapedRun shaped(shapingFor(params.options, params.modulator, outputDelay(params)));
  AtomicOutput output(params.output);
  return writeOutputs({&output}, [&] {
    VocoderParams engineParams = params;
    engineParams.normalize = normalize;
    engineParams.temp = temp.path();
    engineParams.output = output.path();
    // Shaped, the engine's whole result goes to the stage file as floats.
    if (shaped.active()) (normalize ? engineParams.temp : engineParams.output) = shaped.stage();
    float peak = 0.0f;
    int bits = 0;
    bool cancelled = false;
    {
      // The engine is gone, its files closed, before the normalization reads them.
      const VocoderEngine engine(engineParams, progress, shaped.active() ? kTempFormat : format);
      peak = engine.peak;
      bits = engine.bitsPerSample;
      cancelled = engine.cancelled;
      noticeClipping(progress, engine.clipped);
    }
    if (shaped.active()) {
      cancelled = shaped.finish(output.path(), format, bits, normalize, params.options.target,
                                progress, cancelled, temp.path()) ||
                  cancelled;
    } else if (normalize) {
      const Normalizer normalizer(temp.path(), output.path(), peak, format, bits,
                                  params.options.target, progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}

int64_t outputDelay(const VocoderParams& params) {
  return params.bands - params.bands / std::max(params.overlap, 1);
}
