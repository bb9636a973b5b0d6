#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of Convolve.
inline constexpr char kConvolveSection[] = "Convolve";

inline constexpr Parameter kConvolveNormalize = {"Mode", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kConvolveMixBack = {"Mix", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kConvolveMoving = {"Moving", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kConvolveScaleImpulse = {"Scale", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kConvolveBrighten = {"Brighten", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kConvolveImpulseName = {"Impulse", ParamKind::File, ""};
inline constexpr Parameter kConvolveImpulsePath = {"ImpulseFull", ParamKind::Path, ""};
inline constexpr Parameter kConvolveWindow = {"Window", ParamKind::Text, "RECTANGLE"};
inline constexpr Parameter kConvolveImpulseLength = {"ImpulseLength", ParamKind::Real, "1.", 0,
                                                     240};
// The value field holds the gain in dB, or the wet/dry percentage when
// normalizing with Mix Back Input; one field, one range for both.
inline constexpr Parameter kConvolveValue = {"Gain", ParamKind::Real, "0", -120, 120};

// In the order they are saved.
inline constexpr Parameter kConvolveSchema[] = {
    kPlayWhenDone,         kConvolveNormalize,     kConvolveMixBack, kConvolveMoving,
    kConvolveScaleImpulse, kConvolveBrighten,      kInputName,       kInputPath,
    kConvolveImpulseName,  kConvolveImpulsePath,   kOutputName,      kOutputPath,
    kConvolveWindow,       kConvolveImpulseLength, kConvolveValue,
};

// Checks made before a run, beyond the ranges above. The shortest impulse is
// 128 frames at 44.1 kHz; the message's rounded figure is the one users see.
inline constexpr double kMinimumImpulseSeconds = 0.002902494331066;
// The length travels as a 32-bit float: 128 frames at 44.1 kHz, the shortest
// allowed, arrives as a float a hair below the decimal bound and must pass.
inline bool impulseTooShort(double seconds) {
  return static_cast<float>(seconds) < static_cast<float>(kMinimumImpulseSeconds);
}
inline constexpr char kImpulseTooShort[] =
    "Please enter a value above .0029025 for impulse length.";
// Above this length the run is confirmed first: memory grows with the impulse.
inline constexpr double kLargeImpulseSeconds = 30.0;
// printf format of the question; the length is formatted with "%f".
inline constexpr char kLargeImpulseQuestion[] =
    "Setting the impulse to %f uses a large amount of memory and could cause system stability "
    "problems.  Continue?";

// Refusal of a run with the impulse left unnamed, in the dialog and on the command
// line; the input's and the output's are kNoInputName and kNoOutputName.
inline constexpr char kConvolveNoImpulse[] = "Please enter a filename for Impulse.";
// The dialog's alone: the command makes a temp file when none is named.
inline constexpr char kConvolveNoTemp[] = "Please enter a filename for Temp File.";
