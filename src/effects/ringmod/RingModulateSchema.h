#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of Ring Modulate.
inline constexpr char kRingModulateSection[] = "RingModulate";

// Modes of the radio group.
inline constexpr int kRingModeFiles = 0;
inline constexpr int kRingModeOscillator = 1;
inline constexpr int kRingModeOffset = 2;

// Any positive frequency passes: the lower bound is 7 * 2^-149, a few steps above
// the smallest positive single-precision value.
inline constexpr double kMinimumFrequency = 9.80908925027372e-45;
// The oscillator runs up to half its input's rate, which only the run knows:
// the stored value may reach half the highest rate a file can state.
inline constexpr double kHighestFrequency = 1073741823.5;

// The highest oscillator frequency on an input of `rate` Hz.
inline constexpr double highestFrequencyAt(int rate) {
  return rate / 2.0;
}

inline constexpr Parameter kRingMode = {"Mode", ParamKind::Int, "0", 0, 2};
inline constexpr Parameter kRingOffset = {"N", ParamKind::Int, "1", 1, 2147483647};
inline constexpr Parameter kRingNormalize = {"Norm", ParamKind::Int, "1", 0, 1};
inline constexpr Parameter kRingInput1Name = {"Input1", ParamKind::File, ""};
inline constexpr Parameter kRingInput1Path = {"Input1Full", ParamKind::Path, ""};
inline constexpr Parameter kRingInput2Name = {"Input2", ParamKind::File, ""};
inline constexpr Parameter kRingInput2Path = {"Input2Full", ParamKind::Path, ""};
inline constexpr Parameter kRingWaveform = {"Waveform", ParamKind::Text, "SINE"};
inline constexpr Parameter kRingFrequency = {"Frequency", ParamKind::Real, "440.",
                                             kMinimumFrequency, kHighestFrequency};
inline constexpr Parameter kRingGain = {"Gain", ParamKind::Real, "0."};

// In the order they are saved.
inline constexpr Parameter kRingModulateSchema[] = {
    kPlayWhenDone,   kRingMode,       kRingOffset,     kRingNormalize, kRingInput1Name,
    kRingInput1Path, kRingInput2Name, kRingInput2Path, kOutputName,    kOutputPath,
    kRingWaveform,   kRingFrequency,  kRingGain,
};

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kRingNoInput1[] = "Please enter a filename for Input 1.";
inline constexpr char kRingNoInput2[] = "Please enter a filename for Input 2.";
