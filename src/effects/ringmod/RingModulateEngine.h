#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/SampleBuffer.h"
#include "sound/OutputFormat.h"

inline constexpr char kRingTwoFilesStatus[] = "Ring Modulating Two Files";
inline constexpr char kRingOffsetStatus[] = "Ring Modulating Using Offset";
inline constexpr char kRingOscillatorStatus[] = "Ring Modulating with an Oscilator";
// An offset that leaves no frame to write: the offset, the input, its frames.
inline constexpr char kOffsetNotShorterThanInput[] =
    "The offset (%d frames) must be shorter than %s (%lld frames).";

// Multiplies a sound, sample by sample, by a second file, by an oscillator, or
// by itself delayed by n frames. Each constructor runs the whole pass.
//
// Without normalization the product is scaled by 10^(gainDb/10) and written at
// the input's bit depth. With normalization it is written unscaled as 32-bit
// float (the caller passes the temp path) and `peak` holds its largest
// magnitude for the Normalizer, which writes the final file at `inputBits`.
// `format`: the output's container and depth; the temp file stays 32-bit float WAV.
// `threads`: how many the pass may use, 0 for one per usable core; the output
// is the same for every count.
class RingModulateEngine : public SampleBuffer {
 public:
  // Two files: left·left and right·right; a mono file multiplies each channel of
  // a stereo one. As long as the shorter file.
  RingModulateEngine(const std::string& input1Path, const std::string& input2Path,
                     const std::string& outputPath, float gainDb, bool normalize,
                     Progress& progress, const OutputFormat& format = {}, int threads = 0);
  // Offset: x(i)·x(i−n) per channel; the first n frames are not written. An
  // offset not shorter than the input is refused before the output is opened.
  RingModulateEngine(const std::string& inputPath, const std::string& outputPath, int n,
                     float gainDb, bool normalize, Progress& progress,
                     const OutputFormat& format = {}, int threads = 0);
  // Oscillator: x(i)·o(i), o a 256-point table of the waveform code (1 SINE,
  // 2 SQUARE, 3 SAWTOOTH) read at `frequency` Hz from phase 0.
  RingModulateEngine(const std::string& inputPath, const std::string& outputPath, float frequency,
                     int waveform, float gainDb, bool normalize, Progress& progress,
                     const OutputFormat& format = {}, int threads = 0);

  float peak = 0.0f;
  int inputBits = 0;
  bool cancelled = false;
  int64_t clipped = 0;  // samples the unnormalized output's integer depth clamped
};
