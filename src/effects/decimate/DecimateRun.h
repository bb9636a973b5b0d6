#pragma once

#include <cstdint>

#include "base/Progress.h"
#include "effects/decimate/DecimateEngine.h"

// The whole Decimate run on the files and values of `params`, as the dialog and
// the command collect them. Refuses an output that is the same file as the
// input before anything is opened for writing, then runs the engine into a
// part file that replaces the output once complete (AtomicOutput). Returns
// true when the user cancelled (the output is complete, only shorter); failures
// throw BaseError and leave the output as it was.
bool runDecimate(const DecimateParams& params, Progress& progress);

// Frames by which the output lags the input: none, the hold's latency is skipped.
int64_t outputDelay(const DecimateParams& params);
