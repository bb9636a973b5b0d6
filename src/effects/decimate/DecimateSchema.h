#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of Decimate.
inline constexpr char kDecimateSection[] = "Decimate";

// The toggles that switch each stage on, and the stages' values.
inline constexpr Parameter kDecimateBitReduction = {"BitReduction", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kDecimateBits = {"nBits", ParamKind::Int, "32", 1, 32};
inline constexpr Parameter kDecimateJustify = {"Justify", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kDecimateJustifyMode = {"JustifyMode", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kDecimateDownsample = {"Downsample", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kDecimateFilter1 = {"Filter1", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kDecimateFilterMode1 = {"FilterMode1", ParamKind::Int, "1", 0, 1};
inline constexpr Parameter kDecimateFilter2 = {"Filter2", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kDecimateFilterMode2 = {"FilterMode2", ParamKind::Int, "1", 0, 1};
// Typed into editable combo boxes: kept exactly as typed, read by their leading number.
inline constexpr Parameter kDecimateTargetRate = {"TargetSR", ParamKind::Text, "44100"};
inline constexpr Parameter kDecimateCutoff1 = {"FilterCutoff1", ParamKind::Text, "22050"};
inline constexpr Parameter kDecimateCutoff2 = {"FilterCutoff2", ParamKind::Text, "22050"};
inline constexpr Parameter kDecimateGain1 = {"Gain1", ParamKind::Real, "0.", -120, 120};
inline constexpr Parameter kDecimateGain2 = {"Gain2", ParamKind::Real, "0.", -120, 120};

// In the order they are saved.
inline constexpr Parameter kDecimateSchema[] = {
    kPlayWhenDone,        kDecimateBitReduction, kDecimateBits,       kDecimateJustify,
    kDecimateJustifyMode, kDecimateDownsample,   kDecimateFilter1,    kDecimateFilterMode1,
    kDecimateFilter2,     kDecimateFilterMode2,  kInputName,          kInputPath,
    kOutputName,          kOutputPath,           kDecimateTargetRate, kDecimateCutoff1,
    kDecimateCutoff2,     kDecimateGain1,        kDecimateGain2,
};

// The entries the dialog offers in its cutoff and target-rate boxes.
inline constexpr const char* kCutoffChoices[] = {"32075", "32000", "22050", "16000",
                                                 "11025", "8000",  "6000",  "4000",
                                                 "3000",  "2000",  "1000",  "500"};
