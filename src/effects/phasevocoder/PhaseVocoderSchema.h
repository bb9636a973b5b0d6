#pragma once

#include "base/ParameterSchema.h"

// The Phase Vocoder keeps no settings: every opening of its dialog starts from
// these values, which are also the command's defaults. The keys name the
// dialog's fields; no store ever sees them.
inline constexpr Parameter kPhaseVocoderWindow = {"Window", ParamKind::Text, "KAISER"};
inline constexpr Parameter kPhaseVocoderBands = {"Bands", ParamKind::Text, "512"};
// A drop-down list of 1 ... 256.
inline constexpr Parameter kPhaseVocoderOverlap = {"Overlap", ParamKind::Text, "4", 1, 256};
// A percentage; below 100 the spectral frame's output ring would be empty.
inline constexpr Parameter kPhaseVocoderTimeRatio = {"TimeRatio", ParamKind::Real, "100.", 100};

inline constexpr Parameter kPhaseVocoderSchema[] = {
    kInputName,          kInputPath,         kOutputName,          kOutputPath,
    kPhaseVocoderWindow, kPhaseVocoderBands, kPhaseVocoderOverlap, kPhaseVocoderTimeRatio,
};
