/*
 * Runs the vocoder from the command line. It declares carrier, modulator, output, frame, channel,
 * gain and normalize options, and checks that all three files are named and the output is
 * acceptable. Before calling runVocoder, it brings the channel count and gain into the same form
 * the dialog hands over, so both paths start identical runs.
 */
#include "effects/vocoder/VocoderCommand.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "commandline/CommandLine.h"
#include "effects/vocoder/VocoderRun.h"
#include "effects/vocoder/VocoderSchema.h"

namespace {

int vocoderCommand(int argc, char** argv) {
  CLI::App app(
      "Imposes the spectral envelope of a modulator on a carrier. Both run through\n"
      "spectral frames of --bands points; the lower half spectrum is cut into --channels\n"
      "channels of equal width (at most bands/2), and each carrier magnitude is multiplied\n"
      "by the modulator's mean magnitude in its channel times 32 times 10^(gain/10).\n"
      "The result is stereo when either file is, at the modulator's rate and bit depth,\n"
      "as long as the shorter file plus the analysis tail. With --normalize it goes as\n"
      "32-bit floats to a temp file and is rescaled so that its peak is full scale.",
      "kex vocoder");
  VocoderParams params;
  double gainDb = 0;
  bool quiet = false;
  // The schema default is set before parsing, so leaving out the normalize flag keeps that
  // default.
  params.normalize = kVocoderNormalize.defaultNumber() != 0;

  app.add_option("--carrier", params.carrier, "the sound that is shaped")->option_text("FILE");
  app.add_option("--modulator", params.modulator, "the sound whose envelope shapes it")
      ->option_text("FILE");
  addOutputOption(app, params.output);
  addFrameOptions(app, params.bands, kVocoderBands, params.window, kVocoderWindow, params.overlap,
                  kVocoderOverlap);
  addNumberOption(app, "--channels", params.vchans, kVocoderChannels,
                  "vocoder channels; more than bands/2 are taken as bands/2")
      ->option_text("N");
  addNumberOption(app, "--gain", gainDb, kVocoderGain,
                  "gain in whole dB (truncated) when not normalizing; the factor is 10^(dB/10)")
      ->option_text("DB");
  addNormalizeOptions(app, params.normalize, params.temp);
  bool verbose = false;
  addAlignOption(app, params.options);
  addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (params.carrier.empty()) return usageError(app, kVocoderNoCarrier);
  if (params.modulator.empty()) return usageError(app, kVocoderNoModulator);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;
  // The dialog's channel limit: never more channels than bins below Nyquist.
  params.vchans = std::min(params.vchans, params.bands / 2);
  // The dialog hands the gain over as whole decibels: 2.9 dB is used as 2.
  params.gain = static_cast<int>(std::trunc(gainDb));

  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    // Levels are printed only when runVocoder returns false.
    if (!runVocoder(params, progress)) printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

const Command kVocoderCommand = {
    "vocoder", "impose the spectral envelope of a modulator on a carrier", vocoderCommand};
