#pragma once

#include "base/ParameterSchema.h"

// The Phase Vocoder keeps no settings: every opening of its dialog starts from
// these values, which are also the command's defaults. The keys name the
// dialog's fields; no store ever sees them.
inline constexpr Parameter kPhaseVocoderSchema[] = {
    {"Input", ParamKind::File, ""},
    {"InputFull", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"Window", ParamKind::Text, "KAISER"},
    {"Bands", ParamKind::Text, "512"},
    // A drop-down list of 1 ... 256.
    {"Overlap", ParamKind::Text, "4", 1, 256},
    // A percentage; below 100 the spectral frame's output ring would be empty.
    {"TimeRatio", ParamKind::Real, "100.", 100},
};

// Refusals of a command-line run with a file left unnamed; the dialog does not ask.
inline constexpr char kPhaseVocoderNoInput[] = "Please enter a filename for Input.";
inline constexpr char kPhaseVocoderNoOutput[] = "Please enter a filename for Output.";
