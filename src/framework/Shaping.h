#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Progress.h"
#include "framework/RunOptions.h"
#include "framework/TempFile.h"
#include "sound/OutputFormat.h"

inline constexpr char kShapingStatus[] = "Aligning and Mixing";
inline constexpr char kMixOutOfRange[] = "The mix must be from 0 to 100 %.";

// How a run's result is cut and mixed with its reference input before it is
// written (and before any normalization, so that the peak is the kept sound's).
struct Shaping {
  int64_t drop = 0;               // frames dropped from the result's start
  std::optional<int64_t> length;  // frames kept: cut, or filled with silence, to this
  double wet = 1.0;               // the result's share of the mix; 1 mixes nothing in
  std::string dry;                // the reference input, read at the result's rate
  // The result is first brought to full scale (its peak to 1), for an effect
  // whose result stands at no level of its own until normalized.
  bool wetToFullScale = false;
  int64_t dryDelay = 0;  // frames of silence before the dry sound; below 0, dropped

  bool active() const { return drop > 0 || length.has_value() || wet < 1.0; }
};

// The shaping a run's options ask for. `frameDelay` is the analysis frame's
// delay of the result behind `reference`: dropped when aligning (the result
// then as long as `alignedLength`, by default the reference's), else the delay
// the dry sound gets so that it stays in step with the result. `mix` false
// leaves the mix out (an effect that takes none).
Shaping shapingFor(const RunOptions& options, const std::string& reference, int64_t frameDelay,
                   bool mix = true, std::optional<int64_t> alignedLength = std::nullopt);

// A shaped run's intermediate files: the engine writes its whole result, as
// 32-bit floats, into stage(); finish() shapes that into the output. Both are
// created in the system's temporary directory and removed at the end.
class ShapedRun {
 public:
  explicit ShapedRun(Shaping shaping);
  ShapedRun(const ShapedRun&) = delete;
  ShapedRun& operator=(const ShapedRun&) = delete;

  bool active() const { return shaping_.active(); }
  const std::string& stage() const { return stage_.path(); }

  // Shapes stage() into `output` in `format`, `bits` being the effect's own
  // depth. When `normalize` (or with a level target) the shaped sound goes
  // through `normalizeTemp` (empty: a file of its own) and is scaled peak to
  // full scale, or to the target. `cutShort`: the engine was cancelled, and
  // its result is not filled out to an aligned length. Returns true when the
  // user cancelled: the output is complete, only shorter.
  bool finish(const std::string& output, const OutputFormat& format, int bits, bool normalize,
              const LevelTarget& target, Progress& progress, bool cutShort,
              const std::string& normalizeTemp = "");

 private:
  Shaping shaping_;
  RunTempFile stage_;
  RunTempFile shaped_;
};

// The result of shape(): its sample peak and clamped samples.
struct ShapedPass {
  float peak = 0.0f;
  int64_t clipped = 0;
  bool cancelled = false;
};

// Reads `from`, drops, cuts and mixes it as `shaping` says and writes `to`.
ShapedPass shape(const std::string& from, const std::string& to, const OutputFormat& format,
                 int bits, const Shaping& shaping, Progress& progress);
