#pragma once

#include <climits>

#include "base/ParameterSchema.h"

// Settings section and parameters of the Vocoder, in the order they are saved.
inline constexpr char kVocoderSection[] = "Vocoder";

inline constexpr Parameter kVocoderSchema[] = {
    {"Play", ParamKind::Int, "0", 0, 1},
    {"Norm", ParamKind::Int, "0", 0, 1},
    {"Carrier", ParamKind::File, ""},
    {"CarrierFull", ParamKind::Path, ""},
    {"Modulator", ParamKind::File, ""},
    {"ModulatorFull", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"Window", ParamKind::Text, "HAMMING"},
    {"Bands", ParamKind::Text, "512"},
    // Overlap and channels are typed into editable combo boxes; below 1 they are refused.
    {"Overlap", ParamKind::Text, "4", 1, INT_MAX},
    {"VChans", ParamKind::Text, "256", 1, INT_MAX},
};

// The gain is not stored: it starts at 0 dB whenever the dialog opens. Its spin
// box spans -120 ... 120 dB and the run takes it truncated to whole decibels.
inline constexpr Parameter kVocoderGain = {"Gain", ParamKind::Real, "0.", -120, 120};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kVocoderNoCarrier[] = "Please enter a filename for Carrier.";
inline constexpr char kVocoderNoModulator[] = "Please enter a filename for Modulator.";
inline constexpr char kVocoderNoOutput[] = "Please enter a filename for Output.";
