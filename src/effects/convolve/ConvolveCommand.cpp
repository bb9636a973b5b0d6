/*
 * Implements `kex convolve`: CLI11 options are parsed into a ConvolveParams, then checked in a
 * fixed order, and the run is handed to runConvolve under runEffect with terminal progress. Length
 * and value arrive as doubles and are narrowed to the float fields the engine reads, so the checks
 * apply to the same value the dialog would hold. A length above kLargeImpulseSeconds only prints a
 * warning, where the dialog asks first. kConvolveCommand registers the entry point.
 */
#include "effects/convolve/ConvolveCommand.h"

#include <cstdio>
#include <string>

#include "base/BaseError.h"
#include "commandline/CommandLine.h"
#include "effects/convolve/ConvolveRun.h"
#include "effects/convolve/ConvolveSchema.h"

namespace {

// The desktop asks before such a run; the command line says so and goes on.
constexpr char kLargeImpulseWarning[] =
    "Setting the impulse to %f uses a large amount of memory and could cause system stability "
    "problems.";

// Shown when --mix was given together with --mix-back.
constexpr char kMixWithMixBackOption[] =
    "--mix cannot be combined with --mix-back, which mixes the dry input in already "
    "(its --wet is the normalized result's share)";

// Returns the process exit status; any non-negative status from parsing or output checks ends the
// command at once.
int convolveCommand(int argc, char** argv) {
  CLI::App app(
      "Filters a sound through an impulse taken from a second sound. Every block of\n"
      "L = rate x length input frames is convolved, by FFT, with L windowed frames of the\n"
      "impulse file: its first L frames, or with --moving the impulse block read alongside\n"
      "each input block (--scale-impulse stretches the impulse file over the whole input).\n"
      "The result, input frames + L - 1 long, is the convolution divided by the transform\n"
      "size M (the smallest power of two >= 2L - 1). Without --normalize it is scaled by\n"
      "10^(gain/10) and written at the input's bit depth; --normalize rescales it to full\n"
      "scale as 16 bits through a 32-bit temp file, and --mix-back then mixes the dry\n"
      "input back in: (wet x W/peak + (1 - W) x dry) / 2 with W = the wet percentage / 100.",
      "kex convolve");
  ConvolveParams params;
  double lengthSeconds = 0, gainDb = 0, wetPercent = 0;
  bool quiet = false;

  app.add_option("--input", params.input, "the sound to filter")->option_text("FILE");
  app.add_option("--impulse", params.impulse, "the sound the impulse is taken from")
      ->option_text("FILE");
  addOutputOption(app, params.output);
  addNumberOption(app, "--length", lengthSeconds, kConvolveImpulseLength,
                  "impulse length in seconds, at least 0.0029025; above 30 s memory runs high")
      ->option_text("SECONDS");
  addWindowOption(app, params.windowCode, kConvolveWindow)
      ->description("impulse window, not normalized (default RECTANGLE)");
  app.add_flag("--moving", params.moving,
               "convolve each input block with the impulse block read alongside it");
  app.add_flag("--scale-impulse", params.scaleImpulse,
               "with --moving: stretch the impulse file over the whole input");
  app.add_flag("--brighten", params.brighten,
               "tilt every block's spectrum up: DC removed, Nyquist times 64");
  CLI::Option* normalizeOption =
      app.add_flag("--normalize", params.normalize,
                   "rescale to full scale, 16 bits, through a 32-bit temp file");
  // needs() makes CLI11 refuse --mix-back without --normalize; since --wet needs --mix-back, --wet
  // in effect requires both.
  CLI::Option* mixBackOption = app.add_flag("--mix-back", params.mixBack,
                                            "mix the dry input back into the normalized result")
                                   ->needs(normalizeOption);
  addNumberOption(app, "--wet", wetPercent, kConvolveValue,
                  "with --mix-back: percentage of the normalized wet signal")
      ->needs(mixBackOption)
      ->option_text("PERCENT");
  addNumberOption(app, "--gain", gainDb, kConvolveValue,
                  "gain in dB when not normalizing; the factor is 10^(dB/10)")
      ->option_text("DB");
  addTempOption(app, params.temp);
  bool verbose = false;
  // Kept so its count() can tell whether --mix was given at all.
  CLI::Option* mixOption = addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  // Checked in this order, so the first missing or conflicting item is the one reported.
  if (params.input.empty()) return usageError(app, kNoInputName);
  if (mixOption->count() > 0 && params.mixBack) return usageError(app, kMixWithMixBackOption);
  if (params.impulse.empty()) return usageError(app, kConvolveNoImpulse);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;
  // Checked as the dialog checks its 32-bit float field.
  params.impulseSeconds = static_cast<float>(lengthSeconds);
  // Tested after narrowing to float, like the dialog's field, so both faces refuse exactly the
  // same lengths.
  if (impulseTooShort(params.impulseSeconds)) return usageError(app, kImpulseTooShort);
  // Only a warning on stderr; the run still goes ahead.
  if (params.impulseSeconds > kLargeImpulseSeconds) {
    std::fprintf(stderr, "%s\n", formatText(kLargeImpulseWarning, params.impulseSeconds).c_str());
  }
  // One value field: the wet percentage when mixing back, the gain otherwise.
  params.value = static_cast<float>(params.normalize && params.mixBack ? wetPercent : gainDb);

  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    // Output levels are printed only when runConvolve returns false.
    if (!runConvolve(params, progress)) printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

// The command name, its one-line summary for the listing, and its entry function.
const Command kConvolveCommand = {
    "convolve", "filter a sound through an impulse from a second sound (FFT block convolution)",
    convolveCommand};
