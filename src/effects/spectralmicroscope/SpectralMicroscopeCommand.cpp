#include "effects/spectralmicroscope/SpectralMicroscopeCommand.h"

#include <string>

#include "commandline/CommandLine.h"
#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "effects/spectralmicroscope/SpectralMicroscopeSchema.h"
#include "framework/TempFile.h"

namespace {

int runMicroscope(int argc, char** argv);

int runMicroscope(int argc, char** argv) {
  CLI::App app(
      "The Spectral Microscope: every channel runs through spectral frames of --bands\n"
      "points and is resynthesized unchanged. The band limits are accepted but do not\n"
      "change the result. The output has the input's format; it starts bands -\n"
      "bands/overlap frames late (in step with the input for --overlap 1), carries the\n"
      "analysis tail, and is shaped by the window's overlap-add gain.",
      "kex microscope");
  const Schema schema = kSpectralMicroscopeSchema;
  std::string input, output;
  int bands = 0, window = 0, overlap = 0;
  double lowerHz = 0, upperHz = 0;
  bool quiet = false;

  app.add_option("--input", input, "the sound to enlarge")->option_text("FILE");
  addOutputOption(app, output);
  addFrameOptions(app, schema, bands, window, overlap);
  addNumberOption(app, "--lower", lowerHz, kMicroscopeLower, "lower band limit in Hz")
      ->option_text("HZ");
  addNumberOption(app, "--upper", upperHz, kMicroscopeUpper, "upper band limit in Hz")
      ->option_text("HZ");
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (input.empty()) return usageError(app, kMicroscopeNoInput);
  if (output.empty()) return usageError(app, kMicroscopeNoOutput);

  return runEffect(quiet, [&](TerminalProgress& progress) {
    RunTempFile noTemp(false, "");
    noTemp.checkedAgainst({output}, {input});
    SpectralMicroscopeEngine(input, output, overlap, bands, window, static_cast<float>(upperHz),
                             static_cast<float>(lowerHz), progress);
  });
}

}  // namespace

const Command kSpectralMicroscopeCommand = {
    "microscope", "pass a sound through spectral analysis and resynthesis (Spectral Microscope)",
    runMicroscope};
