#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/SampleBuffer.h"
#include "sound/OutputFormat.h"

inline constexpr char kEnlargingStatus[] = "Enlarging";

// The hidden Spectral Microscope: every channel passes through a spectral frame
// of N bands untouched. The frequency band it is given does not change the
// result. Output in the input's format, F + 2N - 2 * (N / overlap) frames for an
// input of F: the input delayed by N - N / overlap frames (none for overlap 1)
// and shaped by the window's overlap-add gain. The constructor runs the whole
// pass, its spectra transformed on `threads` >= 1 threads; every count gives the
// same output.
class SpectralMicroscopeEngine : public SampleBuffer {
 public:
  SpectralMicroscopeEngine(const std::string& inputPath, const std::string& outputPath, int overlap,
                           int frameSize, int windowCode, float upperHz, float lowerHz,
                           Progress& progress, const OutputFormat& format = {}, int threads = 1);

  const int overlap;
  const int frameSize;  // N
  const int windowCode;
  const float upperHz;
  const float lowerHz;
  int inputBits = 0;  // the output's depth as specified
  bool cancelled = false;
  int64_t clipped = 0;  // samples the output's integer depth clamped
};
