#pragma once

#include <cstdint>

#include "base/Progress.h"
#include "effects/freqextractor/FreqExtractorEngine.h"

// The whole Frequency Extractor run, as the dialog and the command call it.
// Refuses an L/R or I/O file that is the same file as the input, a profile in
// use, or the other output before anything is opened for writing; then runs
// the engine into a part file for each, which replace them once complete
// (AtomicOutput). Returns true when the user cancelled (both outputs are
// complete, only shorter); failures throw BaseError and leave both as they were.
bool runFreqExtractor(const FreqExtractorParams& params, Progress& progress);

// Frames by which both outputs lag the input: N - N / overlap, as the EQ Matcher.
int64_t outputDelay(const FreqExtractorParams& params);
