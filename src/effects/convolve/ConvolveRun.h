#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "effects/convolve/ConvolveEngine.h"
#include "framework/TempFile.h"

// The whole Convolve run, as the dialog and the command call it. Refuses an
// output or temp file that is the same file as the input, the impulse or each
// other before anything is opened for writing; then runs the engine, through
// the temp file when normalizing (params.temp read as `tempName` says, or a
// new unique file when it is empty), which is removed whatever happens. The
// output replaces params.output only once it is complete (AtomicOutput).
// Returns true when the user cancelled (the output is complete, only shorter);
// failures throw BaseError and leave params.output as it was.
inline constexpr char kMixWithMixBack[] =
    "Mix Back mixes the dry input in already; it cannot be combined with a mix percent.";

bool runConvolve(const ConvolveParams& params, Progress& progress,
                 TempName tempName = TempName::Exact);

// The impulse file's length in seconds at the input file's rate: its frames
// over the input's sample rate. Failures to open either throw BaseError.
double impulseFileSeconds(const std::string& impulsePath, const std::string& inputPath);

// Frames by which the output lags the input: none, the convolution adds no delay
// of its own (the impulse's own timing aside).
int64_t outputDelay(const ConvolveParams& params);
