#include "effects/vocoder/VocoderRun.h"

#include "framework/Normalizer.h"
#include "framework/TempFile.h"

bool runVocoder(const VocoderParams& params, Progress& progress) {
  RunTempFile temp(params.normalize, params.temp);
  temp.checkedAgainst({params.output}, {params.carrier, params.modulator});

  VocoderParams engineParams = params;
  engineParams.temp = temp.path();
  float peak = 0.0f;
  int bits = 0;
  bool cancelled = false;
  {
    // The engine is gone, its files closed, before the normalization reads them.
    const VocoderEngine engine(engineParams, progress);
    peak = engine.peak;
    bits = engine.bitsPerSample;
    cancelled = engine.cancelled;
  }
  if (params.normalize) {
    const Normalizer normalizer(temp.path(), params.output, peak, bits, progress);
    cancelled = cancelled || normalizer.cancelled;
  }
  return cancelled;
}
