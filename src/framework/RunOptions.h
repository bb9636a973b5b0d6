#pragma once

#include <optional>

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
// format, the level target, and whether inputs of another rate are converted.
struct RunOptions {
  Depth depth = Depth::Specified;
  LevelTarget target;
  // False: a run whose files differ in rate is refused instead of converted.
  bool resample = true;
};
