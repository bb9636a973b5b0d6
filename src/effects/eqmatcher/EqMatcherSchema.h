#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of the EQ Matcher. The key `Strength` holds
// the gain adjust in dB and `StrengthAmount` the strength in percent: the keys
// are misnamed for compatibility with stored settings.
inline constexpr char kEqMatcherSection[] = "EQMatcher";

// A gate at the bottom of its range is off.
inline constexpr int kEqGateOff = -120;

inline constexpr Parameter kEqSmear = {"Smear", ParamKind::Int, "80", 0, 100};
inline constexpr Parameter kEqModelGate = {"ModelGate", ParamKind::Int, "-120", -120, 0};
inline constexpr Parameter kEqSourceGate = {"SourceGate", ParamKind::Int, "-120", -120, 0};
inline constexpr Parameter kEqNormalize = {"Norm", ParamKind::Int, "1", 0, 1};
inline constexpr Parameter kEqModelName = {"Model", ParamKind::File, ""};
inline constexpr Parameter kEqModelPath = {"ModelFull", ParamKind::Path, ""};
inline constexpr Parameter kEqWindow = {"Window", ParamKind::Text, "HAMMING"};
inline constexpr Parameter kEqBands = {"Bands", ParamKind::Text, "512"};
inline constexpr Parameter kEqOverlap = {"Overlap", ParamKind::Text, "4"};
inline constexpr Parameter kEqGain = {"Strength", ParamKind::Real, "0.", -120, 120};
inline constexpr Parameter kEqStrength = {"StrengthAmount", ParamKind::Real, "100.", 0, 100};

// In the order they are saved.
inline constexpr Parameter kEqMatcherSchema[] = {
    kPlayWhenDone, kEqSmear,     kEqModelGate, kEqSourceGate, kEqNormalize, kInputName,
    kInputPath,    kEqModelName, kEqModelPath, kOutputName,   kOutputPath,  kEqWindow,
    kEqBands,      kEqOverlap,   kEqGain,      kEqStrength,
};

// Refuses a run with no model named, in the dialog and on the command line.
inline constexpr char kEqNoModel[] = "Please enter a filename for Model.";
