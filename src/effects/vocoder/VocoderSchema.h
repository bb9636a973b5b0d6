#pragma once

#include <climits>

#include "base/ParameterSchema.h"

// Settings section and parameters of the Vocoder.
inline constexpr char kVocoderSection[] = "Vocoder";

inline constexpr Parameter kVocoderNormalize = {"Norm", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kVocoderCarrierName = {"Carrier", ParamKind::File, ""};
inline constexpr Parameter kVocoderCarrierPath = {"CarrierFull", ParamKind::Path, ""};
inline constexpr Parameter kVocoderModulatorName = {"Modulator", ParamKind::File, ""};
inline constexpr Parameter kVocoderModulatorPath = {"ModulatorFull", ParamKind::Path, ""};
inline constexpr Parameter kVocoderWindow = {"Window", ParamKind::Text, "HAMMING"};
inline constexpr Parameter kVocoderBands = {"Bands", ParamKind::Text, "512"};
// Overlap and channels are typed into editable combo boxes; below 1 they are refused.
inline constexpr Parameter kVocoderOverlap = {"Overlap", ParamKind::Text, "4", 1, INT_MAX};
inline constexpr Parameter kVocoderChannels = {"VChans", ParamKind::Text, "256", 1, INT_MAX};

// In the order they are saved.
inline constexpr Parameter kVocoderSchema[] = {
    kPlayWhenDone,         kVocoderNormalize,     kVocoderCarrierName, kVocoderCarrierPath,
    kVocoderModulatorName, kVocoderModulatorPath, kOutputName,         kOutputPath,
    kVocoderWindow,        kVocoderBands,         kVocoderOverlap,     kVocoderChannels,
};

// The gain is not stored: it starts at 0 dB whenever the dialog opens. Its spin
// box spans -120 ... 120 dB and the run takes it truncated to whole decibels.
inline constexpr Parameter kVocoderGain = {"Gain", ParamKind::Real, "0.", -120, 120};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kVocoderNoCarrier[] = "Please enter a filename for Carrier.";
inline constexpr char kVocoderNoModulator[] = "Please enter a filename for Modulator.";
