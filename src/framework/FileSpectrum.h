#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "dsp/LongTermSpectrum.h"

inline constexpr char kAnalyzingSpectrumStatus[] = "Analyzing Spectrum";

// The long-term spectrum of a whole sound file, each channel at the file's own
// rate, read block by block (any container KEX reads). Reports under
// kAnalyzingSpectrumStatus and gives nullopt when cancelled. Throws BaseError
// when the file cannot be read.
std::optional<LongTermSpectrum> fileSpectrum(const std::string& path, Progress& progress,
                                             int fftSize = kLongTermFftSize);

// The level of a sound over time: the RMS of each `stepSeconds` of it, its
// channels' powers averaged, in dB (kSilentDb for silence).
struct Envelope {
  double stepSeconds = 0.0;
  std::vector<float> db;
};
inline constexpr double kEnvelopeStep = 0.005;

// A file's envelope, read as fileSpectrum reads; nullopt when cancelled.
std::optional<Envelope> fileEnvelope(const std::string& path, Progress& progress,
                                     double stepSeconds = kEnvelopeStep);
