#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of the EQ Matcher, in the order they are saved.
// `Strength` holds the gain adjust in dB and `StrengthAmount` the strength in
// percent: the keys are misnamed for compatibility with stored settings.
inline constexpr char kEqMatcherSection[] = "EQMatcher";

// A gate at the bottom of its range is off.
inline constexpr int kEqGateOff = -120;

inline constexpr Parameter kEqMatcherSchema[] = {
    {"Play", ParamKind::Int, "0", 0, 1},
    {"Smear", ParamKind::Int, "80", 0, 100},
    {"ModelGate", ParamKind::Int, "-120", -120, 0},
    {"SourceGate", ParamKind::Int, "-120", -120, 0},
    {"Norm", ParamKind::Int, "1", 0, 1},
    {"Input", ParamKind::File, ""},
    {"InputFull", ParamKind::Path, ""},
    {"Model", ParamKind::File, ""},
    {"ModelFull", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"Window", ParamKind::Text, "HAMMING"},
    {"Bands", ParamKind::Text, "512"},
    {"Overlap", ParamKind::Text, "4"},
    {"Strength", ParamKind::Real, "0.", -120, 120},
    {"StrengthAmount", ParamKind::Real, "100.", 0, 100},
};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kEqNoModel[] = "Please enter a filename for Model.";
inline constexpr char kEqNoInput[] = "Please enter a filename for Input.";
inline constexpr char kEqNoOutput[] = "Please enter a filename for Output.";
