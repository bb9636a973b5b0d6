#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"
#include "framework/RunOptions.h"

inline constexpr char kConvolvingStatus[] = "Convolving";
// The depth of a normalized result, unless the run asks for another.
inline constexpr int kConvolveNormalizedBits = 16;
inline constexpr char kImpulseBelowTwoFrames[] =
    "An impulse of %g seconds is shorter than 2 frames at %d Hz.";
inline constexpr char kImpulseTooLong[] = "An impulse of %g seconds is too long at %d Hz.";

struct ConvolveParams {
  std::string input;
  std::string impulse;
  std::string output;
  std::string temp;  // the 32-bit intermediate; used only when normalizing
  float impulseSeconds = 1.0f;
  int windowCode = FunctionTable::kRectangle;
  bool moving = false;        // convolve each block with the impulse block read alongside it
  bool scaleImpulse = false;  // moving only: stretch the impulse file over the whole input
  bool brighten = false;      // tilt every block product's spectrum up, DC removed
  bool normalize = false;     // 32-bit temp, then a 16-bit normalization pass
  bool mixBack = false;       // normalizing only: mix the dry input back in
  // Gain in dB (factor 10^(value/10)) when not normalizing; the wet percentage
  // when normalizing with mixBack; unused when normalizing without it.
  float value = 0.0f;
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// How the input's channels meet the impulse's, input first.
enum class ChannelPairing {
  MonoThroughMono,      // one channel out
  MonoThroughStereo,    // the one input channel through each impulse channel
  StereoThroughMono,    // each input channel through the one impulse channel
  StereoThroughStereo,  // left through left, right through right
};

// Filters the input through blocks of an impulse file by FFT block convolution
// with overlap-add. Block length L = rate · impulseSeconds (in float, truncated);
// every block of L input frames is convolved with L windowed impulse frames (the
// raw window, not normalized) in M points, M the smallest power of two ≥ 2L − 1.
// Both forward transforms carry 1/M and the inverse none, so the result is the
// linear convolution divided by M: a deliberate level that the gain or the
// normalization makes up for. The output holds input frames + L − 1 frames.
//
// Channels (ChannelPairing): mono·mono gives mono; stereo·mono convolves both
// channels with the one impulse; mono·stereo feeds the input to both impulse
// channels; stereo·stereo pairs left with left and right with right.
//
// Without normalize the result is scaled by 10^(value/10) and written at the
// input's bit depth. With normalize it goes to the temp file as 32-bit floats,
// then to the output as 16 bits scaled by 1/peak (a peak of 0 gives silence);
// with mixBack, A = value/100: out = (wet · A/peak + (1 − A) · dry) / 2. That
// pass deletes the temp file once it has read it; on any other way out the temp
// file is the caller's to remove (runConvolve guards it).
//
// params.options.threads: the channels are convolved side by side, beside the
// reading and writing; every count gives the same bytes.
//
// The constructor runs the whole job. Cancel ends a pass early, not in error;
// a cancelled first pass still normalizes what was computed. Failures throw
// BaseError; nothing is shown.
class ConvolveEngine : public SampleBuffer {
 public:
  // `format`: the output's container and depth; the temp file stays 32-bit float WAV.
  ConvolveEngine(const ConvolveParams& params, Progress& progress, const OutputFormat& format = {});

  int blockLength = 0;  // L
  int fftSize = 0;      // M
  float peak = 0.0f;    // largest magnitude of the 32-bit result, when normalizing
  int inputBits = 0;
  bool cancelled = false;  // either pass
  int64_t clipped = 0;     // samples the unnormalized output's integer depth clamped

 private:
  struct Sources;
  struct Wet;
  // The passes, in this order.
  Wet convolve(const ConvolveParams& params, Sources& sources, float factor, Progress& progress,
               const OutputFormat& format);
  void normalize(const ConvolveParams& params, const Wet& wet, float factor, Progress& progress,
                 const OutputFormat& format);
};
