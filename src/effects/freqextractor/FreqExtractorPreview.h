#pragma once

#include "base/Progress.h"
#include "effects/freqextractor/FreqExtractorRun.h"
#include "framework/Preview.h"

// The effect on a stretch of the input (the I/O output is the one played), run in a private folder
// with its own run function, normalization and level targets off, then brought to the level
// PreviewRequest asks for. Nothing the params name is written.
Preview previewFreqExtractor(const FreqExtractorParams& params, const PreviewRequest& request,
                             Progress& progress);
