/*
 * Parses the `kex eqmatch` command line into an EqMatcherParams, refuses missing names and a curve
 * file that is not WAV, then runs the match under runEffect. Most options write straight into
 * params fields. Strength and gain are read as doubles and narrowed to float only after every
 * check has passed. Normalize starts from the schema's default before addNormalizeOptions can
 * change it.
 */
#include "effects/eqmatcher/EqMatcherCommand.h"

#include <string>

#include "commandline/CommandLine.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "sound/OutputFormat.h"

namespace {

// Prefix of the usage error for a curve name that is not WAV; the offending path is appended to
// it.
constexpr char kCurveIsWav[] = "the curve is written as WAV: ";

// Returns parseCommandLine's status when parsing ends the command, a usage error's status when a
// check fails, or else whatever runEffect returns.
int eqMatchCommand(int argc, char** argv) {
  CLI::App app(
      "Imposes the long-term spectral balance of a model on an input. The mean power\n"
      "spectra of both files are measured per channel, smeared across frequency and\n"
      "optionally gated (bins at or below the gate, in dB under the file's strongest\n"
      "bin, are cleared; -120 is off); each bin's gain is ((model / input) - 1) x\n"
      "strength + 1, times 10^(gain/10), and 0 where the input has no power. The output\n"
      "is stereo when either file is. With --normalize (the default) it goes as 32-bit\n"
      "floats to a temp file and is rescaled so that its peak is full scale, at the\n"
      "input's bit depth. Ctrl-C while the files are analysed leaves no output.",
      "kex eqmatch");
  EqMatcherParams params;
  // Without a normalize flag, the run normalizes exactly when kEqNormalize's default number is
  // nonzero.
  params.normalize = kEqNormalize.defaultNumber() != 0;
  // Parsed as doubles because addNumberOption binds these, then copied into the float fields of
  // params.
  double strengthPercent = 0, gainDb = 0;
  bool quiet = false;

  app.add_option("--model", params.model, "the sound whose spectral balance is imposed")
      ->option_text("FILE");
  app.add_option("--input", params.input, "the sound to filter")->option_text("FILE");
  addOutputOption(app, params.output);
  addOutputOption(app, "--curve-out", params.curveOut,
                  "also write the gains applied as a linear-phase impulse (32-bit float WAV "
                  "whatever --depth says, a channel per output channel); kex convolve "
                  "--normalize with it applies the same correction. A cancelled run writes none");
  addFrameOptions(app, params.frameSize, kEqBands, params.windowCode, kEqWindow, params.overlap,
                  kEqOverlap);
  addNumberOption(app, "--smear", params.smearPercent, kEqSmear,
                  "smearing across frequency in whole percent: each bin is raised to at least "
                  "smear^distance times every other bin")
      ->option_text("PCT");
  addNumberOption(app, "--strength", strengthPercent, kEqStrength,
                  "how much of the model's balance is imposed, in percent")
      ->option_text("PCT");
  addNumberOption(app, "--gain", gainDb, kEqGain, "gain adjust in dB; the factor is 10^(dB/10)")
      ->option_text("DB");
  addNumberOption(app, "--model-gate", params.modelGateDb, kEqModelGate,
                  "model spectral gate in whole dB under its strongest bin; -120 is off")
      ->option_text("DB");
  addNumberOption(app, "--input-gate", params.sourceGateDb, kEqSourceGate,
                  "input spectral gate in whole dB under its strongest bin; -120 is off")
      ->option_text("DB");
  addNormalizeOptions(app, params.normalize, params.temp);
  bool verbose = false;
  addAlignOption(app, params.options);
  addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  // A nonnegative status means parsing already settled the outcome, so it is returned as it is; a
  // negative one lets the checks and the run go ahead.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  // Model, input and output are checked in that order, so only the first missing name is reported.
  if (params.model.empty()) return usageError(app, kEqNoModel);
  if (params.input.empty()) return usageError(app, kNoInputName);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;
  // An empty curveOut asks for no curve, and "-" is let through. Any other name whose container is
  // not WAV is refused before any file is read.
  if (!params.curveOut.empty() && params.curveOut != "-" &&
      containerForName(params.curveOut) != Container::Wav)
    return usageError(app, std::string(kCurveIsWav) + params.curveOut);
  params.strengthPercent = static_cast<float>(strengthPercent);
  params.gainDb = static_cast<float>(gainDb);

  // Levels are printed only when runEqMatcher returns false, and verbose decides how much is
  // shown.
  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    if (!runEqMatcher(params, progress)) printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

// Registers the eqmatch name with its one-line description and its handler.
const Command kEqMatcherCommand = {
    "eqmatch", "impose the long-term spectral balance of a model sound on another", eqMatchCommand};
