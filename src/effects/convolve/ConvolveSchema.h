#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of Convolve, in the order they are saved.
inline constexpr char kConvolveSection[] = "Convolve";

// The value field (`Gain`) holds the gain in dB, or the wet/dry percentage
// when normalizing with Mix Back Input; one field, one range for both.
inline constexpr Parameter kConvolveSchema[] = {
    {"Play", ParamKind::Int, "0", 0, 1},
    {"Mode", ParamKind::Int, "0", 0, 1},
    {"Mix", ParamKind::Int, "0", 0, 1},
    {"Moving", ParamKind::Int, "0", 0, 1},
    {"Scale", ParamKind::Int, "0", 0, 1},
    {"Brighten", ParamKind::Int, "0", 0, 1},
    {"Input", ParamKind::File, ""},
    {"InputFull", ParamKind::Path, ""},
    {"Impulse", ParamKind::File, ""},
    {"ImpulseFull", ParamKind::Path, ""},
    {"Output", ParamKind::File, ""},
    {"OutputFull", ParamKind::Path, ""},
    {"Window", ParamKind::Text, "RECTANGLE"},
    {"ImpulseLength", ParamKind::Real, "1.", 0, 240},
    {"Gain", ParamKind::Real, "0", -120, 120},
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

// Refusals of a run with a file left unnamed, in the dialog and on the command line.
inline constexpr char kConvolveNoInput[] = "Please enter a filename for Input.";
inline constexpr char kConvolveNoImpulse[] = "Please enter a filename for Impulse.";
inline constexpr char kConvolveNoOutput[] = "Please enter a filename for Output.";
// The dialog's alone: the command makes a temp file when none is named.
inline constexpr char kConvolveNoTemp[] = "Please enter a filename for Temp File.";
