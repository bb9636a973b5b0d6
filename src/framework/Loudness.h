#pragma once

#include <optional>
#include <string>

#include "base/Progress.h"

inline constexpr char kMeasuringStatus[] = "Measuring Levels";
inline constexpr char kFailedToMeasure[] = "Failed to measure %s .";

// What a level target or --verbose needs to know of a sound.
struct Levels {
  // Integrated loudness (BS.1770, gated), LUFS; -infinity when no block passes
  // the gates (silence, or less than 400 ms of sound).
  double loudnessLufs = 0.0;
  double samplePeak = 0.0;  // largest magnitude, linear
  double truePeak = 0.0;    // largest magnitude of the 4x oversampled signal, linear
};

// 20 log10 of a linear level; -infinity for 0.
double decibels(double linear);

// Measures a whole sound file (WAV or any container libsndfile reads). With a
// progress, reports the pass under kMeasuringStatus and honours cancel, giving
// nullopt when the user cancelled. Throws BaseError when the file cannot be read.
std::optional<Levels> measureLevels(const std::string& path, Progress* progress = nullptr);
