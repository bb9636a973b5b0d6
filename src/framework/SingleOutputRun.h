#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/Progress.h"
#include "framework/RunOptions.h"
#include "framework/Shaping.h"
#include "sound/OutputFormat.h"

// What an engine's pass tells its run.
struct EnginePass {
  int inputBits = 0;  // the depth the effect's own rule gives the output
  bool cancelled = false;
  int64_t clipped = 0;  // samples clamped at an integer depth
};

// The run of an effect with one input, one output and no normalization of its
// own: `engine(path, format)` writes the result to path in format. The output
// may not be the input; it replaces `output` only once complete. With a level
// target the engine writes a temp file in the temporary directory, which the
// Normalizer takes to the target. An active `shaping` has the engine write a
// temp file that is then aligned and mixed into the output (ShapedRun).
// Returns true when the user cancelled.
bool runSingleOutput(
    const std::string& input, const std::string& output, const RunOptions& options,
    Progress& progress,
    const std::function<EnginePass(const std::string&, const OutputFormat&)>& engine,
    const Shaping& shaping = {});
