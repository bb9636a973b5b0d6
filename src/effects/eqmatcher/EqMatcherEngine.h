#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"
#include "effects/eqmatcher/EqMatcherCurve.h"
#include "framework/RunOptions.h"

inline constexpr char kAnalyzingModelStatus[] = "Analyzing Model File";
inline constexpr char kAnalyzingInputStatus[] = "Analyzing Input File";
inline constexpr char kWritingOutputStatus[] = "Writing Output File";

struct EqMatcherParams {
  std::string model;
  std::string input;
  std::string output;    // written when not normalizing
  std::string temp;      // written, as 32-bit floats, when normalizing
  std::string curveOut;  // the run's gains as an impulse (writeEqMatchCurve); empty: none
  int overlap = 4;       // >= 1: hop N / (overlap + 1), output skip N / overlap
  int frameSize = 512;   // N, a power of two
  int windowCode = FunctionTable::kHamming;
  int smearPercent = 80;           // 0 ... 100
  float gainDb = 0.0f;             // -120 ... 120; the factor is 10^(dB/10)
  int modelGateDb = -120;          // -120 ... 0; -120 is off
  int sourceGateDb = -120;         // -120 ... 0; -120 is off
  float strengthPercent = 100.0f;  // 0 ... 100
  bool normalize = true;           // 32-bit float temp file and `peak`, for the Normalizer
  // Output depth, level target, rate policy: the same for every effect.
  RunOptions options;
};

// The length of a pass over `frames` frames: the smallest multiple of N
// strictly above them (an exact multiple gets a whole frame of silence more,
// which flushes the last spectra).
int64_t eqMatchPassLength(int64_t frames, int n);

// Imposes the long-term spectral balance of a model file on an input file. Two
// analysis passes measure the mean power spectrum of each file per channel
// (SpectralFrame spectra, bins 0 ... N/2); both are smeared across frequency,
// optionally gated, and their ratio becomes one gain per bin:
//   ((model / input) - 1) * strength + 1, times 10^(gainDb/10),
// 0 where the input has no power. The ratio is of powers, yet it scales
// amplitudes, as the effect always has. The output pass runs the input through
// fresh frames, multiplies each spectrum by the gains and drops the first
// N / overlap samples, so the output holds T + 2N - 2 * (N / overlap) frames,
// T being the smallest multiple of N above the input's length.
//
// The output is stereo when the model or the input is; a mono input then feeds
// both channels, a mono model's curve serves both. It is written to `output` at
// the input's bit depth, or when normalizing to `temp` as 32-bit floats. The
// constructor runs the whole job. A cancel in an analysis pass, or in the output
// pass before its first frame, returns without creating the file
// (`outputCreated` stays false); a later cancel finishes it with what was written.
class EqMatcherEngine : public SampleBuffer {
 public:
  // `format`: the output's container and depth; the temp file stays 32-bit float WAV.
  EqMatcherEngine(const EqMatcherParams& params, Progress& progress,
                  const OutputFormat& format = {});
  // The output pass alone, with a kept analysis: params.input (the input, or a
  // stretch of it at the curve's rate) goes through the curve's gains, in
  // frames of the curve's size; params.model is not read.
  EqMatcherEngine(const EqMatcherParams& params, const EqMatcherCurve& curve, Progress& progress,
                  const OutputFormat& format = {});

  // Clears every bin (0 ... last of a file's left and, if given, right spectrum)
  // that lies at or below gateDb under the file's strongest bin. The
  // level is 10 * log10(p / R) from p rounded to a float against the float
  // maximum R, so the strongest bin's level is exactly 0 and a gate of 0 clears
  // every bin. -120 is not special here; the caller skips the gate then.
  static void gate(double* left, double* right, int last, int gateDb);

  // Turns mean model powers into gains against the input's mean powers, in place.
  static void toGains(double* model, const double* input, int last, float strength, float gain);

  float peak = 0.0f;  // largest magnitude popped in the output pass (normalizing only)
  int inputBits = 0;  // the input's bits per sample, for the Normalizer
  bool cancelled = false;
  int64_t clipped = 0;  // samples the unnormalized output's integer depth clamped
  bool outputCreated = false;

  // Bins 0 ... N/2. After the run: the model arrays hold the gain curves,
  // the input arrays the smeared, gated mean input powers (zeros for a channel
  // the output does not have, and all of them after a cancelled analysis).
  std::vector<double> modelLeft, modelRight, inputLeft, inputRight;

 private:
  void writeOutput(const EqMatcherParams& params, const EqMatcherCurve& curve, Progress& progress,
                   const OutputFormat& format);
};
