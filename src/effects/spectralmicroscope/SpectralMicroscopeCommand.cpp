/*
 * Runs the Spectral Microscope from the command line. It declares the options, parses them, and
 * checks that an input and an output are named and that the outputs are acceptable. It then runs
 * the effect under a terminal progress display. The band limits are parsed as doubles and narrowed
 * to float only inside the run lambda, just before runSpectralMicroscope reads them.
 */
#include "effects/spectralmicroscope/SpectralMicroscopeCommand.h"

#include <string>

#include "commandline/CommandLine.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"
#include "effects/spectralmicroscope/SpectralMicroscopeSchema.h"

namespace {

int microscopeCommand(int argc, char** argv) {
  CLI::App app(
      "The Spectral Microscope: every channel runs through spectral frames of --bands\n"
      "points and is resynthesized unchanged. The band limits are accepted but do not\n"
      "change the result. The output has the input's format; it starts bands -\n"
      "bands/overlap frames late (in step with the input for --overlap 1), carries the\n"
      "analysis tail, and is shaped by the window's overlap-add gain.",
      "kex microscope");
  SpectralMicroscopeParams params;
  double lowerHz = 0, upperHz = 0;
  bool quiet = false;

  app.add_option("--input", params.input, "the sound to enlarge")->option_text("FILE");
  addOutputOption(app, params.output);
  addFrameOptions(app, params.frameSize, kMicroscopeBands, params.windowCode, kMicroscopeWindow,
                  params.overlap, kMicroscopeOverlap);
  addNumberOption(app, "--lower", lowerHz, kMicroscopeLower, "lower band limit in Hz")
      ->option_text("HZ");
  addNumberOption(app, "--upper", upperHz, kMicroscopeUpper, "upper band limit in Hz")
      ->option_text("HZ");
  bool verbose = false;
  addAlignOption(app, params.options);
  addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  // A status of 0 or more ends the command at once with that status. Only a negative one lets the
  // checks and the run go on.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (params.input.empty()) return usageError(app, kNoInputName);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;

  // Output levels are printed only when runSpectralMicroscope returns false, which means the run
  // was not cancelled. A cancelled run prints nothing further.
  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    params.lowerHz = static_cast<float>(lowerHz);
    params.upperHz = static_cast<float>(upperHz);
    if (!runSpectralMicroscope(params, progress))
      printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

const Command kSpectralMicroscopeCommand = {
    "microscope", "pass a sound through spectral analysis and resynthesis (Spectral Microscope)",
    microscopeCommand};
