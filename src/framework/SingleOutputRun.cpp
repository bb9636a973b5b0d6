/*
 * Runs a one-input, one-output effect in one of three ways: with active shaping the engine writes
 * a float stage file that ShapedRun cuts and mixes into the output; with a level target it writes
 * a temp file that the Normalizer scales into the output; otherwise it writes the output itself in
 * the output's format. Both code paths write through an AtomicOutput inside writeOutputs and
 * return whether the user cancelled.
 */
#include "framework/SingleOutputRun.h"

#include "framework/AtomicOutput.h"
#include "framework/FileIdentity.h"
#include "framework/Normalizer.h"
#include "framework/TempFile.h"

bool runSingleOutput(
    const std::string& input, const std::string& output, const RunOptions& options,
    Progress& progress,
    const std::function<EnginePass(const std::string&, const OutputFormat&)>& engine,
    const Shaping& shaping) {
  const OutputFormat format = outputFormatFor(output, options);
  const LevelTarget& target = options.target;
  // Dialogs without required names pass empty ones: those fail where the engine opens them.
  if (!input.empty() && !output.empty()) refuseOverwritingInputs({output}, {input});
  // finish gets normalize false here, so only a level target makes it scale the shaped sound.
  if (shaping.active()) {
    ShapedRun shaped(shaping);
    AtomicOutput written(output);
    return writeOutputs({&written}, [&] {
      const EnginePass pass = engine(shaped.stage(), kTempFormat);
      const bool cancelled = shaped.finish(written.path(), format, pass.inputBits, false, target,
                                           progress, pass.cancelled);
      return pass.cancelled || cancelled;
    });
  }
  // Wanted only with a target; the empty Exact path, checked against no other files, becomes a new
  // unique file in the temporary directory.
  RunTempFile temp(target.any(), "");
  temp.checkedAgainst({}, {});
  AtomicOutput written(output);
  return writeOutputs({&written}, [&] {
    const EnginePass pass =
        target.any() ? engine(temp.path(), kTempFormat) : engine(written.path(), format);
    noticeClipping(progress, pass.clipped);
    bool cancelled = pass.cancelled;
    if (target.any()) {
      const Normalizer normalizer(temp.path(), written.path(), 0.0f, format, pass.inputBits, target,
                                  progress);
      cancelled = cancelled || normalizer.cancelled;
    }
    return cancelled;
  });
}
