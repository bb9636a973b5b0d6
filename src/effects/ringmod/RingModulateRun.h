#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "framework/RunOptions.h"
#include "framework/TempFile.h"

// One Ring Modulate run: its files and plain values, as the dialog and the
// command collect them.
struct RingModulateParams {
  int mode = kRingModeFiles;  // kRingModeFiles, kRingModeOscillator or kRingModeOffset
  std::string input1;
  std::string input2;  // files mode only
  std::string output;
  std::string temp;                     // normalizing: the temp file; empty for a new one
  float frequency = 440.0f;             // oscillator mode, Hz
  int waveform = FunctionTable::kSine;  // oscillator mode: a waveform code
  int offset = 1;                       // offset mode: the delay in frames
  float gainDb = 0.0f;                  // not normalizing: the factor is 10^(gainDb/10)
  bool normalize = true;
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// The whole run. Refuses an output or temp file that is the same file as an
// input or as each other before anything is opened for writing; runs the engine
// into the output, or into the temp file (params.temp read as `tempName` says)
// and then normalizes that into the output at the first input's bit depth. The
// temp file is removed whatever happens, and the output replaces params.output
// only once it is complete (AtomicOutput). Returns true when the user cancelled
// (the output is complete, only shorter); failures throw BaseError and leave
// params.output as it was.
bool runRingModulate(const RingModulateParams& params, Progress& progress,
                     TempName tempName = TempName::Exact);

// Frames by which the output lags Input 1: none, but in offset mode the first
// `offset` frames are dropped, so that it leads by them (a negative delay).
int64_t outputDelay(const RingModulateParams& params);
