#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Progress.h"

struct EqMatcherParams;

// A kept curve applied to a file at another rate would filter other frequencies.
inline constexpr char kCurveRateDiffers[] = "%s is not at the rate its EQ curve was measured at.";

// The EQ Matcher's whole-file analysis: the gain it applies to each bin of each
// channel. Computed once, it can be applied to the input, or to any stretch of
// it at the same rate, without reading the model or the input again
// (EqMatcherEngine's second constructor, runEqMatcherWith).
struct EqMatcherCurve {
  int frameSize = 0;         // N: the curves cover bins 0 ... N/2
  int sampleRate = 0;        // the input's rate; the model was analysed at it
  bool inputStereo = false;  // a mono input feeds both channels of a stereo curve
  // One curve a channel of the output (1 or 2), N/2 + 1 bins each.
  std::vector<std::vector<double>> gains;
  // The smeared, gated mean input powers the gains were taken against, laid
  // out as `gains` (a mono input's curve repeated for a stereo output).
  std::vector<std::vector<double>> inputPowers;

  int channels() const { return static_cast<int>(gains.size()); }
};

// Runs the two analysis passes (model, then input, with their status lines,
// progress and cancel) and turns their spectra into gains, as the EQ Matcher
// does before its output pass. Empty when the user cancelled. Throws
// BaseError when a file cannot be read or the overlap is below 1.
std::optional<EqMatcherCurve> analyseEqMatch(const EqMatcherParams& params, Progress& progress);

// The shortest impulse a curve file holds: Convolve's shortest impulse, 128
// frames at 44.1 kHz.
inline constexpr int kShortestCurveFrames = 128;

// One channel's gains as a linear-phase impulse: the zero-phase response of the
// gains (their inverse transform, scaled so that a flat curve of 1 gives a unit
// impulse) centred on frame N/2, so that frames N/2 - j and N/2 + j are equal.
// Frame 0 stays 0: the lag of N/2 cannot be told from -N/2 in a frame, and
// leaving it out keeps the impulse symmetric. Zeros follow up to
// kShortestCurveFrames.
std::vector<float> curveImpulse(const std::vector<double>& gains, int frameSize);

// Writes every channel's impulse to `path` as 32-bit float WAV at the curve's
// rate (boosts exceed 1). Convolving a sound with it applies the same spectral
// correction as the EQ Matcher's output pass, delayed by N/2 frames.
void writeEqMatchCurve(const EqMatcherCurve& curve, const std::string& path);
