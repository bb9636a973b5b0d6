#pragma once

#include <optional>

#include "base/Threads.h"
#include "sound/OutputFormat.h"

// A level the output is scaled to instead of the peak-to-full-scale of a plain
// normalization. Any of them makes the run go through the 32-bit temp pass.
// The loudness may be combined with a true-peak ceiling; the others stand alone.
struct LevelTarget {
  std::optional<double> peakDbfs;      // sample peak, dBFS
  std::optional<double> truePeakDbtp;  // 4x oversampled peak, dBTP
  std::optional<double> loudnessLufs;  // integrated loudness (BS.1770), LUFS

  bool any() const { return peakDbfs || truePeakDbtp || loudnessLufs; }
};

// What every run takes beside its effect's own values: the outputs' sample
// format, the level target, whether inputs of another rate are converted, how
// many threads the engine may use, and the alignment and mix of the result.
struct RunOptions {
  Depth depth = Depth::Specified;
  LevelTarget target;
  // False: a run whose files differ in rate is refused instead of converted.
  bool resample = true;
  // Threads the engine may use; 0 means one per usable core. Every count gives
  // the same output, sample for sample.
  int threads = 0;
  // Drop the analysis frame's delay from the start of each output and cut it
  // to the reference input's length (the spectral effects).
  bool align = false;
  // The effect's share of the output, 0 ... 100; the rest is the reference
  // input, in step with it. 100 mixes nothing in.
  double mixPercent = 100.0;

  int threadCount() const { return threads > 0 ? threads : usableCores(); }
};
