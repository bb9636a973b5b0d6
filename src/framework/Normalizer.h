#pragma once

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "dsp/SampleBuffer.h"
#include "framework/Loudness.h"
#include "framework/RunOptions.h"
#include "framework/TempFile.h"
#include "sound/OutputFormat.h"

inline constexpr char kNormalizingStatus[] = "Performing 32-bit Normalization";
inline constexpr char kUnknownOutputExtension[] = "Cannot write %s : the known extensions are %s.";
inline constexpr char kFlacDepth[] = "FLAC holds 16 or 24 bits: %s";
inline constexpr char kTooQuietToMeasure[] =
    "the result is too quiet to measure its loudness; it is written unscaled";

// The temp files of a normalizing run: 32-bit float WAV, whatever the output.
inline const OutputFormat kTempFormat = {Container::Wav, Depth::Float};

// How far under a true-peak target or ceiling the result is aimed: meters
// oversample differently (libebur128 by 4 at 44.1 and 48 kHz, ffmpeg to 192
// kHz) and can read a few hundredths of a dB apart, and the result must stay
// at or below the target on any of them.
inline constexpr double kTruePeakMarginDb = 0.1;

// The output format of the file the user named `name` (not a part file's
// path): its extension's container and the depth asked for. BaseError for an
// extension KEX does not write or a depth the container cannot hold; the
// command line refuses both earlier, the desktop has only this check.
OutputFormat outputFormatFor(const std::string& name, const RunOptions& options);

// A run normalizes through the temp file when asked to, or for any level target.
inline bool normalizing(bool normalize, const RunOptions& options) {
  return normalize || options.target.any();
}

// "N samples clipped" through progress.notice(); nothing when none were.
void noticeClipping(Progress& progress, int64_t clippedSamples);

// The factor that brings a result measured as `levels` to `target`: 0 for
// silence; for a loudness that cannot be measured, 1 (or what the ceiling
// allows). A true peak is aimed kTruePeakMarginDb under.
double targetGain(const LevelTarget& target, const Levels& levels);

// Rescales a 32-bit temp file into the output, then deletes the temp file. The
// whole pass runs in the constructor; the temp file is deleted on every way
// out, failure and cancel included.
//
// Without a level target the factor is 1/peak (a peak of 0, an all-silent
// result, writes silence). With one, the temp file is measured first in a pass
// of its own and the factor is targetGain(); a cancel in that pass writes an
// empty output. A loudness target can push samples past full scale: the ones
// clamped at an integer depth are told through progress.notice().
class Normalizer : public SampleBuffer {
 public:
  // A WAV output at `bitsPerSample` (32 meaning float), peak to full scale.
  Normalizer(const std::string& tempPath, const std::string& outputPath, float peak,
             int bitsPerSample, Progress& progress);
  // An output in `format`, `specifiedBits` being the effect's own depth.
  Normalizer(const std::string& tempPath, const std::string& outputPath, float peak,
             const OutputFormat& format, int specifiedBits, const LevelTarget& target,
             Progress& progress);
  // True when the user cancelled the pass: the output is complete but shorter.
  bool cancelled = false;

 private:
  RemoveOnExit temp_;
};
