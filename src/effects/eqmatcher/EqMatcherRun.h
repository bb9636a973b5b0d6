#pragma once

#include <cstdint>

#include "base/Progress.h"
#include "effects/eqmatcher/EqMatcherEngine.h"
#include "framework/TempFile.h"

// The whole EQ Matcher run, as the dialog and the command collect its values.
// Refuses an output or temp file that is the same file as an input or as each
// other before anything is opened for writing; runs the engine into the output,
// or into the temp file (`temp` read as `tempName` says; an empty one makes a
// new one) and then normalizes that into the output at the input's bit depth.
// The output replaces params.output only once it is complete (AtomicOutput);
// a cancel during the analysis passes leaves it as it was. The temp file is
// removed whatever happens. Returns true when the user cancelled; failures
// throw BaseError and leave params.output as it was.
bool runEqMatcher(const EqMatcherParams& params, Progress& progress,
                  TempName tempName = TempName::Exact);

// Frames by which the output lags the input: the frames delay by N and the
// engine drops the first N / overlap outputs, so N - N / overlap (384 at 512
// bands, overlap 4).
int64_t outputDelay(const EqMatcherParams& params);
