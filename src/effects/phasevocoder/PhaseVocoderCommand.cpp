/*
 * Defines `kex phasevocoder`: builds the CLI options onto a PhaseVocoderParams, refuses a missing
 * input or output or unusable output options, then runs the effect and prints the output's levels
 * unless the run was cancelled.
 */
#include "effects/phasevocoder/PhaseVocoderCommand.h"

#include <string>

#include "commandline/CommandLine.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "effects/phasevocoder/PhaseVocoderSchema.h"

namespace {

// The ratio only delays the output by whole frames; past this it would be silence.
constexpr Parameter kTimeRatioOption = {kPhaseVocoderTimeRatio.key, kPhaseVocoderTimeRatio.kind,
                                        kPhaseVocoderTimeRatio.defaultValue,
                                        kPhaseVocoderTimeRatio.minimum, 10000};

int phaseVocoderCommand(int argc, char** argv) {
  CLI::App app(
      "The Phase Vocoder: the left (or only) channel runs through one spectral frame of\n"
      "--bands points, unchanged, and goes to every channel of an output in the input's\n"
      "format. The time ratio does not change the time scale: each whole hundred\n"
      "percent delays the output by one frame of bands samples (150 acts as 100). The\n"
      "output is the smallest multiple of bands frames longer than the input.",
      "kex phasevocoder");
  PhaseVocoderParams params;
  // Parsed as a double and narrowed to the params' float only after every check has passed.
  double timeRatio = 0;
  bool quiet = false;

  app.add_option("--input", params.input, "the sound to process")->option_text("FILE");
  addOutputOption(app, params.output);
  addFrameOptions(app, params.frameSize, kPhaseVocoderBands, params.windowCode, kPhaseVocoderWindow,
                  params.overlap, kPhaseVocoderOverlap);
  // Capped at 10000 here; for example 250 keeps 2 whole hundreds, so with 512 bands the output
  // lags 2 * 512 = 1024 frames.
  addNumberOption(app, "--time-ratio", timeRatio, kTimeRatioOption, "time-adjust ratio in percent")
      ->option_text("PCT");
  bool verbose = false;
  addAlignOption(app, params.options);
  addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  // A status of 0 or more means parsing already settled the exit code; a negative one lets the
  // command go on.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (params.input.empty()) return usageError(app, kNoInputName);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;

  params.timeRatio = static_cast<float>(timeRatio);

  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    // runPhaseVocoder returns true on a cancel, so levels are printed only after a run that
    // finished.
    if (!runPhaseVocoder(params, progress)) printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

// The command's registered name, one-line summary and entry point.
const Command kPhaseVocoderCommand = {
    "phasevocoder", "pass the left channel through a spectral frame, delayed by the time ratio",
    phaseVocoderCommand};
