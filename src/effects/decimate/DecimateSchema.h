#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of Decimate, in the order they are saved.
inline constexpr char kDecimateSection[] = "Decimate";

inline constexpr Parameter kDecimateSchema[] = {
    {"Play", ParamKind::Int, "0", 0, 1},
    {"BitReduction", ParamKind::Int, "0", 0, 1},
    {"nBits", ParamKind::Int, "32", 1, 32},
    {"Justify", ParamKind::Int, "0", 0, 1},
    {"JustifyMode", ParamKind::Int, "0", 0, 1},
    {"Downsample", ParamKind::Int, "0", 0, 1},
    {"Filter1", ParamKind::Int, "0", 0, 1},
    {"FilterMode1", ParamKind::Int, "1", 0, 1},
    {"Filter2", ParamKind::Int, "0", 0, 1},
    {"FilterMode2", ParamKind::Int, "1", 0, 1},
    {"Input", ParamKind::File, ""},
    {"InputFull", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"TargetSR", ParamKind::Text, "44100"},
    {"FilterCutoff1", ParamKind::Text, "22050"},
    {"FilterCutoff2", ParamKind::Text, "22050"},
    {"Gain1", ParamKind::Real, "0.", -120, 120},
    {"Gain2", ParamKind::Real, "0.", -120, 120},
};

// The entries the dialog offers in its cutoff and target-rate boxes.
inline constexpr const char* kCutoffChoices[] = {"32075", "32000", "22050", "16000",
                                                 "11025", "8000",  "6000",  "4000",
                                                 "3000",  "2000",  "1000",  "500"};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kDecimateNoInput[] = "Please enter a filename for Input.";
inline constexpr char kDecimateNoOutput[] = "Please enter a filename for Output.";
