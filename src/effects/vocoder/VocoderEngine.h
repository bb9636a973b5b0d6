#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"
#include "framework/RunOptions.h"

inline constexpr char kVocodingStatus[] = "Vocoding";
inline constexpr char kNoVocoderChannels[] = "The number of vocoder channels must be at least 1.";

struct VocoderParams {
  std::string carrier;
  std::string modulator;
  std::string output;  // written when not normalizing
  std::string temp;    // written, as 32-bit floats, when normalizing
  int overlap = 4;     // 1 ... bands - 1: the frames' hop is bands / (overlap + 1)
  int bands = 512;     // frame size N, a power of two
  int window = FunctionTable::kHamming;
  int vchans = 256;  // >= 1 vocoder channels of (N / 2) / vchans bins each
  int gain = 0;      // whole dB; the factor is 10^(gain / 10)
  bool normalize = false;
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// Imposes the spectral envelope of a modulator on a carrier. Both files run
// through spectral frames of N bands; the bins 0 ... N/2 - 1 are cut into
// `vchans` channels of equal width, and every carrier magnitude in a channel is
// multiplied by the modulator's mean magnitude there times 32 times the gain
// factor. The carrier keeps its own frequencies (phases); bins above the last
// whole channel, Nyquist included, keep its magnitudes. The constructor runs
// the whole pass.
//
// Output: stereo when either file is, at the modulator's rate; length the
// shorter file plus 2N - 2 * (N / overlap) frames. Without normalization it is
// written to `output` at the modulator's bit depth; with it, unscaled as 32-bit
// floats to `temp`, `peak` holding its largest magnitude for the Normalizer.
class VocoderEngine : public SampleBuffer {
 public:
  // `format`: the output's container and depth; the temp file stays 32-bit float WAV.
  VocoderEngine(const VocoderParams& params, Progress& progress, const OutputFormat& format = {});

  float peak = 0.0f;      // set when normalizing
  int bitsPerSample = 0;  // the modulator's
  bool cancelled = false;
  int64_t clipped = 0;  // samples the unnormalized output's integer depth clamped
};
