#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of the Frequency Extractor, in the order they
// are saved. `I` and `O` are the in-phase and out-of-phase profile files.
inline constexpr char kFreqExtractorSection[] = "FreqExtractor";

// A threshold at the bottom of its range is off.
inline constexpr float kThresholdOff = -240.0f;

inline constexpr Parameter kFreqExtractorSchema[] = {
    {"Input", ParamKind::File, ""},
    {"InputFull", ParamKind::Path, ""},
    {"IO", ParamKind::File, ""},
    {"IOFull", ParamKind::Path, ""},
    {"I", ParamKind::File, ""},
    {"IFull", ParamKind::Path, ""},
    {"O", ParamKind::File, ""},
    {"OFull", ParamKind::Path, ""},
    {"LR", ParamKind::File, ""},
    {"LRFull", ParamKind::Path, ""},
    {"Window", ParamKind::Text, "HAMMING"},
    {"Bands", ParamKind::Text, "512"},
    {"Overlap", ParamKind::Text, "4"},
    {"UseI", ParamKind::Int, "0", 0, 1},
    {"UseO", ParamKind::Int, "0", 0, 1},
    {"IExclude", ParamKind::Int, "0", 0, 1},
    {"OExclude", ParamKind::Int, "0", 0, 1},
    {"DoInPhase", ParamKind::Int, "1", 0, 1},
    {"DoOutPhase", ParamKind::Int, "1", 0, 1},
    {"IThresh", ParamKind::Real, "-240", -240, 0},
    {"OThresh", ParamKind::Real, "-240", -240, 0},
    {"LRThresh", ParamKind::Real, "-240", -240, 0},
    {"ITThresh", ParamKind::Real, "-240", -240, 0},
    {"OTThresh", ParamKind::Real, "-240", -240, 0},
    {"ISmear", ParamKind::Real, "0", 0, 100},
    {"OSmear", ParamKind::Real, "0", 0, 100},
};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kExtractorNoInput[] = "Please enter a filename for Input.";
inline constexpr char kExtractorNoLR[] = "Please enter a filename for L/R.";
inline constexpr char kExtractorNoIO[] = "Please enter a filename for I/O.";
inline constexpr char kExtractorNoInPhaseModel[] = "Please enter a filename for In-Phase Model.";
inline constexpr char kExtractorNoOutOfPhaseModel[] =
    "Please enter a filename for Out-Of-Phase Model.";
// Refusal of a run with both extractions switched off.
inline constexpr char kExtractorNothingToExtract[] =
    "No extracting to perform.  Select if you want to extract in-phase and/or out-of-phase then "
    "try again.";
