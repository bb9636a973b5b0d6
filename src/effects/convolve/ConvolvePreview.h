#pragma once

#include "base/Progress.h"
#include "effects/convolve/ConvolveRun.h"
#include "framework/Preview.h"

// Convolve on a stretch of the input (the impulse is read whole), run in a
// private folder with its own run function, normalization and level targets
// off, then brought to the level PreviewRequest asks for: a normalizing run's
// first known factor is its 1/peak, any after it the level target's. Mixing
// back takes the dry stretch as the full run takes the dry input. Nothing the
// params name is written.
Preview previewConvolve(const ConvolveParams& params, const PreviewRequest& request,
                        Progress& progress);
