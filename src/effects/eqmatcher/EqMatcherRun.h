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

// The same run with a kept analysis (analyseEqMatch): the output pass alone,
// over params.input (the input, or a stretch of it at the curve's rate);
// params.model is not read.
bool runEqMatcherWith(const EqMatcherParams& params, const EqMatcherCurve& curve,
                      Progress& progress, TempName tempName = TempName::Exact);

// The analysis alone, kept as a curve file (writeEqMatchCurve) at
// params.curveOut: refused like an output when it is the model or the input,
// converted to the input's rate as the run converts it, written whole or not
// at all. Returns true when the user cancelled; nothing is written then.
bool saveEqMatchCurve(const EqMatcherParams& params, Progress& progress);
