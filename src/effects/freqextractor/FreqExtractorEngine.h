#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"
#include "framework/RunOptions.h"

inline constexpr char kInputMustBeStereo[] = "Input file must be stereo.";
inline constexpr char kAnalyzingInPhaseStatus[] = "Analyzing In-Phase Model";
inline constexpr char kAnalyzingOutOfPhaseStatus[] = "Analyzing Out-Of-Phase Model";
inline constexpr char kExtractingStatus[] = "Extracting";

// What the dialog or the command fills in. Thresholds are in dB, -240 ... 0,
// with -240 meaning off; smears are percentages, 0 ... 100.
struct FreqExtractorParams {
  std::string inputPath;       // stereo
  std::string ioPath;          // written: in-phase left, out-of-phase right
  std::string lrPath;          // written: what remains of left and right
  std::string inProfilePath;   // read when UseI
  std::string outProfilePath;  // read when UseO
  int overlap = 4;             // >= 1
  int frameSize = 512;         // N, a power of two
  int windowCode = FunctionTable::kHamming;
  float IThresh = -240.0f;   // in-phase extraction
  float ITThresh = -240.0f;  // in-phase profile trigger
  float OThresh = -240.0f;   // out-of-phase extraction
  float OTThresh = -240.0f;  // out-of-phase profile trigger
  float LRThresh = -240.0f;  // remaining left and right
  bool DoInPhase = true;
  bool DoOutPhase = true;
  bool UseI = false;
  bool UseO = false;
  bool IExclude = false;  // invert the in-phase profile mask
  bool OExclude = false;  // invert the out-of-phase profile mask
  float ISmear = 0.0f;
  float OSmear = 0.0f;
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// Splits a stereo file, bin by bin of its short-time spectrum, into the part
// both channels share (in-phase: the weaker channel's magnitude, less the
// out-of-phase part) and the part in which they differ with opposite sign
// (out-of-phase: half the magnitude of l - r beyond what remains of each
// channel), and writes two stereo files at the input's format: L/R (what
// remains of left and right) and I/O (in-phase, out-of-phase). Thresholds drop
// weak components; a profile file's mean magnitude spectrum decides where
// each extraction is allowed at all. A component not extracted is folded back
// into L/R. Both outputs hold F + 2N - 2 * (N / overlap) frames for an input of
// F frames: the frames' delay of N is only partly skipped.
//
// The constructor runs the whole job. A cancelled profile pass builds its mask
// from what it summed and extraction goes on; a cancelled extraction finishes
// both files with what was written.
class FreqExtractorEngine : public SampleBuffer {
 public:
  // The formats: each output's container and depth.
  FreqExtractorEngine(const FreqExtractorParams& params, Progress& progress,
                      const OutputFormat& lrFormat = {}, const OutputFormat& ioFormat = {});

  int inputBits = 0;  // the outputs' depth as specified
  bool cancelled = false;
  int64_t clipped = 0;  // samples the outputs' integer depth clamped, both outputs
  // Per bin: nonzero lets that extraction happen there. All 1 without a profile.
  std::vector<unsigned char> inPhaseMask, outPhaseMask;
};
