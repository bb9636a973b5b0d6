#include "effects/phasevocoder/PhaseVocoderRun.h"

#include <algorithm>
#include <cmath>

#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "framework/SingleOutputRun.h"
#include "sound/SoundStream.h"

bool runPhaseVocoder(const PhaseVocoderParams& params, Progress& progress) {
  // Aligned, only the analysis frame's N goes: the delay of the time ratio is
  // the effect and stays, and the output holds the whole input after it. The
  // engine then runs on until the input's last frame is out. The dry sound of
  // a mix is in step with the frame, not with the ratio's delay.
  const int64_t n = params.frameSize;
  Shaping shaping;
  int64_t extraFrames = 0;
  if (params.options.align || params.options.mixPercent < 100.0) {
    const int64_t frames = SoundStream(params.input, kRiffType, 1).file->frameCount;
    const int64_t stretch = outputDelay(params) - n;
    shaping = shapingFor(params.options, params.input, n, true, frames + stretch);
    if (params.options.align && n > 0) {
      const int64_t passed = (frames / n + 1) * n;
      const int64_t wanted = frames + stretch + n;
      extraFrames = std::max<int64_t>(0, (wanted - passed + n - 1) / n) * n;
    }
  }
  return runSingleOutput(
      params.input, params.output, params.options, progress,
      [&](const std::string& path, const OutputFormat& format) {
        const PhaseVocoderEngine engine(params.input, path, params.overlap, params.frameSize,
                                        params.windowCode, params.timeRatio, progress, format,
                                        params.options.threadCount(), extraFrames);
        return EnginePass{engine.inputBits, engine.cancelled, engine.clipped};
      },
      shaping);
}

int64_t outputDelay(const PhaseVocoderParams& params) {
  // The engine's stretch: the ratio's whole hundreds (a ratio it refuses counts as 100).
  const double hundreds =
      params.timeRatio >= 100.0f ? std::floor(std::trunc(params.timeRatio) / 100.0) : 1.0;
  return static_cast<int64_t>(params.frameSize) * static_cast<int64_t>(hundreds);
}
