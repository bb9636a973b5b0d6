#pragma once

#include <string>

#include "base/Progress.h"
#include "dsp/SampleBuffer.h"
#include "framework/TempFile.h"

inline constexpr char kNormalizingStatus[] = "Performing 32-bit Normalization";

// Rescales a 32-bit temp file by 1/peak into the output at the wanted bit depth,
// then deletes the temp file. The whole pass runs in the constructor; the temp
// file is deleted on every way out, failure and cancel included. A peak of 0
// (an all-silent result) writes silence.
class Normalizer : public SampleBuffer {
 public:
  Normalizer(const std::string& tempPath, const std::string& outputPath, float peak,
             int bitsPerSample, Progress& progress);
  // True when the user cancelled the pass: the output is complete but shorter.
  bool cancelled = false;

 private:
  RemoveOnExit temp_;
};
