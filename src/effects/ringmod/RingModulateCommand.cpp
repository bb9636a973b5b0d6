/*
 * Defines `kex ringmod`: gathers the inputs, the mode, the oscillator and offset settings and the
 * gain into RingModulateParams, refuses a missing file as the mode requires, and then, inside the
 * run, checks an oscillator frequency against half the first input's rate before running the
 * effect. Gain and frequency are parsed as doubles and narrowed to the float fields only inside
 * runEffect, just before the check that must test the float.
 */
#include "effects/ringmod/RingModulateCommand.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commandline/CommandLine.h"
#include "dsp/FunctionTable.h"
#include "effects/ringmod/RingModulateRun.h"
#include "sound/Resampling.h"

namespace {

// The gain takes the range of the other effects' gains.
constexpr Parameter kGainOption = {kRingGain.key, kRingGain.kind, kRingGain.defaultValue, -120,
                                   120};
// The frequency's top is half the input's rate, checked once its header is read.
constexpr Parameter kFrequencyOption = {kRingFrequency.key, kRingFrequency.kind,
                                        kRingFrequency.defaultValue, kMinimumFrequency,
                                        std::numeric_limits<double>::infinity()};
// Filled with the frequency as parsed, the bound, input1's path and its rate in Hz.
constexpr char kFrequencyAboveHalfRate[] =
    "--frequency %.10g is above %.10g, half the rate of %s (%d Hz)";

int ringModulateCommand(int argc, char** argv) {
  CLI::App app(
      "Multiplies a sound, sample by sample, by a second file, an oscillator, or its own\n"
      "copy delayed by n frames. With --normalize (the default) the product is written\n"
      "as 32-bit floats to a temp file and rescaled so that its peak is full scale, at\n"
      "the first input's bit depth; with --no-normalize it is scaled by 10^(gain/10).",
      "kex ringmod");
  RingModulateParams params;
  // Mode and normalize start from the schema's defaults; CLI11 overwrites a bound variable only
  // when its option is given.
  params.mode = static_cast<int>(kRingMode.defaultNumber());
  params.normalize = kRingNormalize.defaultNumber() != 0;
  // Kept apart from params and copied into params.temp only inside the run.
  std::string tempOption;
  double frequency = 0, gainDb = 0;
  bool quiet = false;

  app.add_option("--input1", params.input1, "the sound to modulate")->option_text("FILE");
  app.add_option("--input2", params.input2, "the modulating sound (files mode)")
      ->option_text("FILE");
  addOutputOption(app, params.output);
  addChoiceOption(
      app, "--mode", params.mode,
      {{"files", kRingModeFiles}, {"oscillator", kRingModeOscillator}, {"offset", kRingModeOffset}},
      "files (input1 x input2), oscillator, or offset (default files)")
      ->option_text("files|oscillator|offset");
  addNumberOption(app, "--frequency", frequency, kFrequencyOption,
                  "oscillator frequency in Hz, at most half the input's rate")
      ->option_text("HZ");
  // The waveform words follow kWaveformListOrder, each mapped to its function code by
  // functionName.
  std::vector<Choice> waveforms;
  for (const int code : kWaveformListOrder) waveforms.push_back({functionName(code), code});
  addChoiceOption(app, "--waveform", params.waveform, std::move(waveforms),
                  "oscillator waveform (default SINE)")
      ->option_text("SINE|SAWTOOTH|SQUARE");
  addNumberOption(app, "--offset", params.offset, kRingOffset, "offset mode's delay in frames")
      ->option_text("N");
  // The factor is 10^(gain/10): --gain 10 multiplies by 10, and -120 by 10^-12.
  addNumberOption(app, "--gain", gainDb, kGainOption,
                  "gain in dB when not normalizing; the factor is 10^(dB/10)")
      ->option_text("DB");
  addNormalizeOptions(app, params.normalize, tempOption);
  bool verbose = false;
  addMixOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (params.input1.empty()) return usageError(app, kRingNoInput1);
  // Only files mode needs a second input; oscillator and offset modes pass without one.
  if (params.mode == kRingModeFiles && params.input2.empty()) return usageError(app, kRingNoInput2);
  if (params.output.empty()) return usageError(app, kNoOutputName);
  if (const int status = checkOutputs(app, params.options, {params.output}); status >= 0)
    return status;

  return runEffect(app, quiet, [&](TerminalProgress& progress) {
    params.gainDb = static_cast<float>(gainDb);
    params.frequency = static_cast<float>(frequency);
    // The engine takes the float, so it is the float that must fit. An input
    // that cannot be read is left to the run, which says why.
    if (params.mode == kRingModeOscillator) {
      const std::optional<int> rate = readableRate(params.input1);
      // The bound is highestFrequencyAt, which the message names as half the rate, compared with
      // the float frequency so that rounding cannot slip past it.
      if (rate && params.frequency > highestFrequencyAt(*rate)) {
        throw InputUsageError(formatText(kFrequencyAboveHalfRate, frequency,
                                         highestFrequencyAt(*rate), params.input1.c_str(), *rate));
      }
    }
    params.temp = tempOption;
    // runRingModulate returns true on a cancel, so levels are printed only after a run that
    // finished.
    if (!runRingModulate(params, progress)) printOutputLevels(progress, verbose, {params.output});
  });
}

}  // namespace

// The command's registered name, one-line summary and entry point.
const Command kRingModulateCommand = {
    "ringmod", "multiply a sound by a second sound, an oscillator, or its delayed self",
    ringModulateCommand};
