#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/SampleBuffer.h"
#include "framework/RunOptions.h"

inline constexpr char kDecimatingStatus[] = "Decimating";
inline constexpr char kBadDownsampleRate[] = "The downsample rate must be a number above 0.";

inline constexpr int kJustifyPositive = 0;
inline constexpr int kJustifyNegative = 1;

struct DecimateParams {
  std::string input;
  std::string output;
  bool bitReduction = false;
  int nBits = 32;  // 1 … 32
  bool justify = false;
  int justifyMode = kJustifyPositive;
  bool downsample = false;
  float targetSR = 44100.0f;  // Hz
  bool filter1 = false;
  int filterMode1 = 1;  // ButterworthFilter::HighPass or LowPass; anything else: off
  float filterCutoff1 = 22050.0f;
  bool filter2 = false;
  int filterMode2 = 1;
  float filterCutoff2 = 22050.0f;
  float gain1 = 0.0f;  // dB, after justify
  float gain2 = 0.0f;  // dB, after the post-filter
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// Degrades a file as cheap digital hardware does, frame by frame, in this
// order: bit reduction, justify (fold to one polarity), gain 1, pre-filter
// (nine Butterworth sections), sample-and-hold of the mean of each period,
// post-filter, gain 2. The output has the input's format and length: the hold's
// latency is skipped at the start and flushed at the end. The constructor runs
// the whole pass.
class DecimateEngine : public SampleBuffer {
 public:
  // `format`: the output's container and depth.
  DecimateEngine(const DecimateParams& params, Progress& progress, const OutputFormat& format = {});

  int inputBits = 0;  // the output's depth as specified
  bool cancelled = false;
  int64_t clipped = 0;  // samples the output's integer depth clamped
};
