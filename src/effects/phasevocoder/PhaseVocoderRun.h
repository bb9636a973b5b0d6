#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "framework/RunOptions.h"

// One Phase Vocoder run: its files and plain values, as the dialog and the
// command collect them.
struct PhaseVocoderParams {
  std::string input;
  std::string output;
  int frameSize = 512;  // the bands: a power of two
  int windowCode = FunctionTable::kKaiser;
  int overlap = 4;
  float timeRatio = 100.0f;  // a percentage of at least 100
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// The whole run. Refuses an output that is the same file as the input before
// anything is opened for writing (a file left unnamed is the engine's to
// report), then runs the engine into a part file that replaces the output once
// complete (AtomicOutput). Returns true when the user cancelled (the output is
// complete, only shorter); failures throw BaseError and leave the output as it
// was.
bool runPhaseVocoder(const PhaseVocoderParams& params, Progress& progress);

// Frames by which the output lags the input: one frame of N for the analysis,
// and N more per whole hundred percent of the time ratio above 100: k * N for
// k = floor(ratio / 100).
int64_t outputDelay(const PhaseVocoderParams& params);
