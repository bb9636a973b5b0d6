#include "effects/phasevocoder/PhaseVocoderCommand.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "commandline/CommandLine.h"
#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "effects/phasevocoder/PhaseVocoderSchema.h"
#include "framework/TempFile.h"

namespace {

int runPhaseVocoder(int argc, char** argv);

int runPhaseVocoder(int argc, char** argv) {
  CLI::App app(
      "The Phase Vocoder: the left (or only) channel runs through one spectral frame of\n"
      "--bands points, unchanged, and goes to every channel of an output in the input's\n"
      "format. The time ratio does not change the time scale: each whole hundred\n"
      "percent delays the output by one frame of bands samples (150 acts as 100). The\n"
      "output is the smallest multiple of bands frames longer than the input.",
      "kex phasevocoder");
  const Schema schema = kPhaseVocoderSchema;
  std::string input, output;
  int bands = 0, window = 0, overlap = 0;
  double timeRatio = 0;
  bool quiet = false;

  app.add_option("--input", input, "the sound to process")->option_text("FILE");
  addOutputOption(app, output);
  addFrameOptions(app, schema, bands, window, overlap);
  addNumberOption(app, "--time-ratio", timeRatio, findParameter(schema, "TimeRatio"),
                  "time-adjust ratio in percent")
      ->option_text("PCT");
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (input.empty()) return usageError(app, kPhaseVocoderNoInput);
  if (output.empty()) return usageError(app, kPhaseVocoderNoOutput);

  return runEffect(quiet, [&](TerminalProgress& progress) {
    RunTempFile noTemp(false, "");
    noTemp.checkedAgainst({output}, {input});
    // Ratios beyond the float range act as the largest float: all silence anyway.
    const float ratio = static_cast<float>(std::min<double>(timeRatio, FLT_MAX));
    PhaseVocoderEngine(input, output, overlap, bands, window, ratio, progress);
  });
}

}  // namespace

const Command kPhaseVocoderCommand = {
    "phasevocoder", "pass the left channel through a spectral frame, delayed by the time ratio",
    runPhaseVocoder};
