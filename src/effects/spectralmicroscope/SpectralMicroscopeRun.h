#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "framework/RunOptions.h"

// One Spectral Microscope run: its files and plain values, as the dialog and the
// command collect them.
struct SpectralMicroscopeParams {
  std::string input;
  std::string output;
  int frameSize = 512;  // the bands: a power of two
  int windowCode = FunctionTable::kHamming;
  int overlap = 4;
  // The band reaches the engine but does not change its result.
  float lowerHz = 0.0f;
  float upperHz = 0.0f;
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// The whole run. Refuses an output that is the same file as the input before
// anything is opened for writing, then runs the engine into a part file that
// replaces the output once complete (AtomicOutput). Returns true when the user
// cancelled (the output is complete, only shorter); failures throw BaseError
// and leave the output as it was.
bool runSpectralMicroscope(const SpectralMicroscopeParams& params, Progress& progress);

// Frames by which the output lags the input: N - N / overlap (0 for overlap 1).
int64_t outputDelay(const SpectralMicroscopeParams& params);
