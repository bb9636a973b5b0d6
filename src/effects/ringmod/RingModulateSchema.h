#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of Ring Modulate, in the order they are saved.
inline constexpr char kRingModulateSection[] = "RingModulate";

// Modes of the radio group.
inline constexpr int kRingModeFiles = 0;
inline constexpr int kRingModeOscillator = 1;
inline constexpr int kRingModeOffset = 2;

// Any positive frequency passes: the lower bound is 7 * 2^-149, a few steps above
// the smallest positive single-precision value.
inline constexpr double kMinimumFrequency = 9.80908925027372e-45;

inline constexpr Parameter kRingModulateSchema[] = {
    {"Play", ParamKind::Int, "0", 0, 1},
    {"Mode", ParamKind::Int, "0", 0, 2},
    {"N", ParamKind::Int, "1", 1, 2147483647},
    {"Norm", ParamKind::Int, "1", 0, 1},
    {"Input1", ParamKind::File, ""},
    {"Input1Full", ParamKind::Path, ""},
    {"Input2", ParamKind::File, ""},
    {"Input2Full", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"Waveform", ParamKind::Text, "SINE"},
    {"Frequency", ParamKind::Real, "440.", kMinimumFrequency, 22050},
    {"Gain", ParamKind::Real, "0."},
};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kRingNoInput1[] = "Please enter a filename for Input 1.";
inline constexpr char kRingNoInput2[] = "Please enter a filename for Input 2.";
inline constexpr char kRingNoOutput[] = "Please enter a filename for Output.";
