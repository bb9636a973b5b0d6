#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/SampleBuffer.h"
#include "sound/OutputFormat.h"

inline constexpr char kAlteringStatus[] = "Altering Sample Data";
inline constexpr char kTimeRatioBelow100[] = "The time ratio must be at least 100 %.";

// The hidden Phase Vocoder: the left (or only) channel runs untouched through
// one spectral frame whose stretch is the time ratio, and the result goes to
// every channel of an output in the input's format. The ratio does not change
// the time scale: its whole hundreds k only delay the output by k * N frames.
// The output holds n frames, n the smallest multiple of N above the input's
// length; the first k * N are silent and the input's last k * N do not reach
// it. The constructor runs the whole pass.
class PhaseVocoderEngine : public SampleBuffer {
 public:
  // timeRatio: a percentage of at least 100; below it BaseError, before any file is opened.
  // `format`: the output's container and depth. `threads` >= 1 transform the
  // spectra; every count gives the same output. `extraFrames` (a multiple of
  // N) runs the pass on through that much more silence after the input.
  PhaseVocoderEngine(const std::string& inputPath, const std::string& outputPath, int overlap,
                     int frameLength, int windowCode, float timeRatio, Progress& progress,
                     const OutputFormat& format = {}, int threads = 1, int64_t extraFrames = 0);

  const int frameLength;  // N
  const int halfLength;   // N / 2
  const int windowCode;
  const int overlap;
  int inputBits = 0;  // the output's depth as specified
  bool cancelled = false;
  int64_t clipped = 0;  // samples the output's integer depth clamped
};
