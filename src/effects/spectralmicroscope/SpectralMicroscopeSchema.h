#pragma once

#include <climits>

#include "base/ParameterSchema.h"

// Settings section and parameters of the Spectral Microscope, in the order they
// are saved.
inline constexpr char kSpectralMicroscopeSection[] = "SpectralMicroscope";

inline constexpr Parameter kSpectralMicroscopeSchema[] = {
    {"Play", ParamKind::Int, "0", 0, 1},
    {"Input", ParamKind::File, ""},
    {"InputFull", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"Window", ParamKind::Text, "HAMMING"},
    {"Bands", ParamKind::Text, "512"},
    // Typed into an editable combo box; below 1 it is refused.
    {"Overlap", ParamKind::Text, "4", 1, INT_MAX},
    // Written with "%e", read back truncated to a whole percentage.
    {"Smearing", ParamKind::Real, "0.", 0, 100},
};

// The band limits are not stored: they start at 0 Hz whenever the dialog opens.
// They reach the engine but do not change its result.
inline constexpr Parameter kMicroscopeLower = {"Lower", ParamKind::Real, "0.", 0, 48000};
inline constexpr Parameter kMicroscopeUpper = {"Upper", ParamKind::Real, "0.", 0, 48000};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kMicroscopeNoInput[] = "Please enter a filename for Input.";
inline constexpr char kMicroscopeNoOutput[] = "Please enter a filename for Output.";
