#pragma once

#include "base/Progress.h"
#include "effects/vocoder/VocoderRun.h"
#include "framework/Preview.h"

// The effect on a stretch of the modulator and the carrier, run in a private folder with its
// own run function, normalization and level targets off, then brought to the
// level PreviewRequest asks for. Nothing the params name is written.
Preview previewVocoder(const VocoderParams& params, const PreviewRequest& request,
                       Progress& progress);
