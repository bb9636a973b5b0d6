#pragma once

#include "base/Progress.h"
#include "effects/eqmatcher/EqMatcherEngine.h"

// The whole EQ Matcher run, as the dialog and the command collect its values.
// Refuses an output or temp file that is the same file as an input or as each
// other before anything is opened for writing; runs the engine into the output,
// or into the temp file (an empty `temp` makes a new one) and then normalizes
// that into the output at the input's bit depth. A cancel during the analysis
// passes leaves no output at all. The temp file is removed whatever happens.
// Returns true when the user cancelled; failures throw BaseError.
bool runEqMatcher(const EqMatcherParams& params, Progress& progress);
