#include "effects/decimate/DecimateCommand.h"

#include <map>
#include <string>

#include "commandline/CommandLine.h"
#include "dsp/ButterworthFilter.h"
#include "effects/decimate/DecimateRun.h"
#include "effects/decimate/DecimateSchema.h"

namespace {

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
  double preCutoff = kDecimateCutoff1.defaultNumber();
  double postCutoff = kDecimateCutoff2.defaultNumber();
  double target = 0;
  bool quiet = false;

  app.add_option("--input", params.input, "the sound to decimate")->option_text("FILE");
  addOutputOption(app, params.output);
  CLI::Option* bitsOption = addNumberOption(app, "--bits", bits, kDecimateBits,
                                            "bit reduction: bits kept of a 32-bit word")
                                ->option_text("N");
  const std::map<std::string, int> justifyModes = {{"positive", kJustifyPositive},
                                                   {"negative", kJustifyNegative}};
  CLI::Option* justifyOption =
      app.add_option("--justify", params.justifyMode, "fold the waveform to one polarity")
          ->transform(CLI::CheckedTransformer(justifyModes, CLI::ignore_case))
          ->option_text("positive|negative");
  const std::map<std::string, int> filterModes = {{"hpf", ButterworthFilter::HighPass},
                                                  {"lpf", ButterworthFilter::LowPass}};
  CLI::Option* preOption =
      app.add_option("--pre-filter", params.filterMode1, "filter before downsampling")
          ->transform(CLI::CheckedTransformer(filterModes, CLI::ignore_case))
          ->option_text("hpf|lpf");
  app.add_option("--pre-cutoff", preCutoff, "pre-filter cutoff in Hz (default 22050)")
      ->needs(preOption)
      ->option_text("HZ");
  CLI::Option* downsampleOption =
      app.add_option("--downsample", target,
                     "imitate this sample rate by holding the mean of each period")
          ->option_text("HZ");
  CLI::Option* postOption =
      app.add_option("--post-filter", params.filterMode2, "filter after downsampling")
          ->transform(CLI::CheckedTransformer(filterModes, CLI::ignore_case))
          ->option_text("hpf|lpf");
  app.add_option("--post-cutoff", postCutoff, "post-filter cutoff in Hz (default 22050)")
      ->needs(postOption)
      ->option_text("HZ");
  addNumberOption(app, "--gain1", gain1, kDecimateGain1,
                  "gain in dB after justify; the factor is 10^(dB/10)")
      ->option_text("DB");
  addNumberOption(app, "--gain2", gain2, kDecimateGain2, "gain in dB after the post-filter")
      ->option_text("DB");
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (params.input.empty()) return usageError(app, kNoInputName);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  // The engine's own refusal, given before the run as a usage error.
  if (downsampleOption->count() > 0 && !(target > 0)) return usageError(app, kBadDownsampleRate);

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

  return runEffect(quiet, [&](TerminalProgress& progress) { runDecimate(params, progress); });
}

}  // namespace

const Command kDecimateCommand = {
    "decimate", "bit reduction, justify, filters and sample-and-hold rate reduction",
    decimateCommand};
