#pragma once

#include <climits>

#include "base/ParameterSchema.h"

// Settings section and parameters of the Spectral Microscope.
inline constexpr char kSpectralMicroscopeSection[] = "SpectralMicroscope";

inline constexpr Parameter kMicroscopeWindow = {"Window", ParamKind::Text, "HAMMING"};
inline constexpr Parameter kMicroscopeBands = {"Bands", ParamKind::Text, "512"};
// Typed into an editable combo box; below 1 it is refused.
inline constexpr Parameter kMicroscopeOverlap = {"Overlap", ParamKind::Text, "4", 1, INT_MAX};
// Written with "%e", read back truncated to a whole percentage.
inline constexpr Parameter kMicroscopeSmearing = {"Smearing", ParamKind::Real, "0.", 0, 100};

// In the order they are saved.
inline constexpr Parameter kSpectralMicroscopeSchema[] = {
    kPlayWhenDone,     kInputName,       kInputPath,         kOutputName,         kOutputPath,
    kMicroscopeWindow, kMicroscopeBands, kMicroscopeOverlap, kMicroscopeSmearing,
};

// The band limits are not stored: they start at 0 Hz whenever the dialog opens.
// They reach the engine but do not change its result.
inline constexpr Parameter kMicroscopeLower = {"Lower", ParamKind::Real, "0.", 0, 48000};
inline constexpr Parameter kMicroscopeUpper = {"Upper", ParamKind::Real, "0.", 0, 48000};
// Shown by the dialog, never stored, reaching nothing.
inline constexpr Parameter kMicroscopeOdds = {"Odds", ParamKind::Real, "0.", 0, 100};
inline constexpr Parameter kMicroscopeVariance = {"Variance", ParamKind::Real, "0."};

// The values the dialog shows but never stores: each opening starts them at 0.
inline constexpr Parameter kMicroscopeUnstored[] = {
    kMicroscopeLower,
    kMicroscopeUpper,
    kMicroscopeOdds,
    kMicroscopeVariance,
};
