/*
 * Parses the decimate command line into DecimateParams and runs the effect. Options are declared
 * first; afterwards each stage is switched on from its option's count, not its value. Checks that
 * need only the arguments are made before the run. The high-pass check needs the input's header,
 * so it runs inside the run's callback.
 */
#include "effects/decimate/DecimateCommand.h"

#include <cmath>
#include <string>

#include "base/BaseError.h"
#include "commandline/CommandLine.h"
#include "dsp/ButterworthFilter.h"
#include "effects/decimate/DecimateRun.h"
#include "effects/decimate/DecimateSchema.h"
#include "sound/SoundStream.h"

namespace {

constexpr char kHighPassSilences[] =
    "%s: a high-pass at %g Hz is at or above half the input's rate (%g Hz) and would silence "
    "everything";

// A high-pass at or above half the rate takes everything away; the rate is the
// input's, so this is known only once its header has been read.
void refuseSilencingHighPass(const DecimateParams& params, double preCutoff, double postCutoff) {
  // Only a filter that is both enabled and set to high-pass can silence the sound; with neither,
  // the function returns before the input is opened.
  const bool pre = params.filter1 && params.filterMode1 == ButterworthFilter::HighPass;
  const bool post = params.filter2 && params.filterMode2 == ButterworthFilter::HighPass;
  if (!pre && !post) return;
  // The input is opened with a block length of 1 only to read its header's rate. Example: the
  // default 22050 Hz cutoff against a 44100 Hz input gives half = 22050, which is refused; a 48000
  // Hz input gives 24000, which passes.
  const double half = SoundStream(params.input, kRiffType, 1).file->sampleRate / 2.0;
  if (pre && preCutoff >= half)
    throw InputUsageError(formatText(kHighPassSilences, "--pre-cutoff", preCutoff, half));
  if (post && postCutoff >= half)
    throw InputUsageError(formatText(kHighPassSilences, "--post-cutoff", postCutoff, half));
}

int decimateCommand(int argc, char** argv) {
  CLI::App app(
      "Degrades a sound as cheap digital hardware does. Stages run in this order, each\n"
      "off unless its option is given: bit reduction, justify, gain 1, pre-filter (nine\n"
      "Butterworth sections), downsampling by sample-and-hold, post-filter, gain 2.\n"
      "The output has the input's channels, rate, bit depth and length.",
      "kex decimate");
  DecimateParams params;
  int bits = 0;
  double gain1 = 0, gain2 = 0;
  // Schema defaults, kept when --pre-cutoff or --post-cutoff is absent. A cutoff option needs its
  // filter option, so a cutoff is never accepted without its filter.
  double preCutoff = kDecimateCutoff1.defaultNumber();
  double postCutoff = kDecimateCutoff2.defaultNumber();
  double target = 0;
  bool quiet = false;

  app.add_option("--input", params.input, "the sound to decimate")->option_text("FILE");
  addOutputOption(app, params.output);
  CLI::Option* bitsOption = addNumberOption(app, "--bits", bits, kDecimateBits,
                                            "bit reduction: bits kept of a 32-bit word")
                                ->option_text("N");
  CLI::Option* justifyOption =
      addChoiceOption(app, "--justify", params.justifyMode,
                      {{"positive", kJustifyPositive}, {"negative", kJustifyNegative}},
                      "fold the waveform to one polarity")
          ->option_text("positive|negative");
  const std::vector<Choice> filterModes = {{"hpf", ButterworthFilter::HighPass},
                                           {"lpf", ButterworthFilter::LowPass}};
  CLI::Option* preOption = addChoiceOption(app, "--pre-filter", params.filterMode1, filterModes,
                                           "filter before downsampling")
                               ->option_text("hpf|lpf");
  addPositiveOption(app, "--pre-cutoff", preCutoff, "pre-filter cutoff in Hz (default 22050)")
      ->needs(preOption)
      ->option_text("HZ");
  CLI::Option* downsampleOption =
      app.add_option("--downsample", target,
                     "imitate this sample rate by holding the mean of each period")
          ->option_text("HZ");
  CLI::Option* postOption = addChoiceOption(app, "--post-filter", params.filterMode2, filterModes,
                                            "filter after downsampling")
                                ->option_text("hpf|lpf");
  addPositiveOption(app, "--post-cutoff", postCutoff, "post-filter cutoff in Hz (default 22050)")
      ->needs(postOption)
      ->option_text("HZ");
  addNumberOption(app, "--gain1", gain1, kDecimateGain1,
                  "gain in dB after justify; the factor is 10^(dB/10)")
      ->option_text("DB");
  addNumberOption(app, "--gain2", gain2, kDecimateGain2, "gain in dB after the post-filter")
      ->option_text("DB");
  bool verbose = false;
  addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  // A non-negative status from parsing is returned as the command's own; only a negative one lets
  // the command go on.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (params.input.empty()) return usageError(app, kNoInputName);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  // Same convention as parsing: a non-negative status ends the command before any stage is set up.
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;
  // The engine's own refusal, given before the run as a usage error.
  if (downsampleOption->count() > 0 && !(target > 0 && std::isfinite(target)))
    return usageError(app, kBadDownsampleRate);

  // A stage is on only when its option appeared, whatever value it carried. The doubles are
  // narrowed to float here, after the downsample rate has been checked as a double.
  params.bitReduction = bitsOption->count() > 0;
  params.nBits = bits;
  params.justify = justifyOption->count() > 0;
  params.downsample = downsampleOption->count() > 0;
  params.targetSR = static_cast<float>(target);
  params.filter1 = preOption->count() > 0;
  params.filterCutoff1 = static_cast<float>(preCutoff);
  params.filter2 = postOption->count() > 0;
  params.filterCutoff2 = static_cast<float>(postCutoff);
  params.gain1 = static_cast<float>(gain1);
  params.gain2 = static_cast<float>(gain2);

  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    // The cutoffs are compared as the doubles that were parsed, against the rate read from the
    // input file.
    refuseSilencingHighPass(params, preCutoff, postCutoff);
    // Output levels are printed only when runDecimate returns false.
    if (!runDecimate(params, progress)) printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

// Registers the command under the name "decimate", with its one-line summary and its entry
// function.
const Command kDecimateCommand = {
    "decimate", "bit reduction, justify, filters and sample-and-hold rate reduction",
    decimateCommand};
