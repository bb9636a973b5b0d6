#pragma once

#include "base/Progress.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "framework/Preview.h"

// The effect on a stretch of the input, run in a private folder with its
// own run function, normalization and level targets off, then brought to the
// level PreviewRequest asks for. Nothing the params name is written.
Preview previewPhaseVocoder(const PhaseVocoderParams& params, const PreviewRequest& request,
                            Progress& progress);
