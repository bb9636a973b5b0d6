#pragma once

#include "base/Progress.h"
#include "effects/ringmod/RingModulateRun.h"
#include "framework/Preview.h"

// The effect on a stretch of Input 1 and, multiplying files, Input 2, run in a private folder with
// its own run function, normalization and level targets off, then brought to the level
// PreviewRequest asks for. Nothing the params name is written.
Preview previewRingModulate(const RingModulateParams& params, const PreviewRequest& request,
                            Progress& progress);
