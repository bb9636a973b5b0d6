#include "effects/ringmod/RingModulateCommand.h"

#include <map>
#include <optional>
#include <string>

#include "commandline/CommandLine.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "framework/Normalizer.h"

namespace {

int runRingModulate(int argc, char** argv);

int runRingModulate(int argc, char** argv) {
  CLI::App app(
      "Multiplies a sound, sample by sample, by a second file, an oscillator, or its own\n"
      "copy delayed by n frames. With --normalize (the default) the product is written\n"
      "as 32-bit floats to a temp file and rescaled so that its peak is full scale, at\n"
      "the first input's bit depth; with --no-normalize it is scaled by 10^(gain/10).",
      "kex ringmod");
  const Schema schema = kRingModulateSchema;
  std::string input1, input2, output, tempOption;
  int mode = static_cast<int>(findParameter(schema, "Mode").defaultNumber());
  int waveform = 1;
  double frequency = 0, gainDb = 0;
  int offset = 0;
  bool normalize = findParameter(schema, "Norm").defaultNumber() != 0;
  bool quiet = false;

  app.add_option("--input1", input1, "the sound to modulate")->option_text("FILE");
  app.add_option("--input2", input2, "the modulating sound (files mode)")->option_text("FILE");
  addOutputOption(app, output);
  const std::map<std::string, int> modes = {
      {"files", kRingModeFiles}, {"oscillator", kRingModeOscillator}, {"offset", kRingModeOffset}};
  app.add_option("--mode", mode, "files (input1 x input2), oscillator, or offset (default files)")
      ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
      ->option_text("files|oscillator|offset");
  addNumberOption(app, "--frequency", frequency, findParameter(schema, "Frequency"),
                  "oscillator frequency in Hz")
      ->option_text("HZ");
  const std::map<std::string, int> waveforms = {{"SINE", 1}, {"SAWTOOTH", 3}, {"SQUARE", 2}};
  app.add_option("--waveform", waveform, "oscillator waveform (default SINE)")
      ->transform(CLI::CheckedTransformer(waveforms, CLI::ignore_case))
      ->option_text("SINE|SAWTOOTH|SQUARE");
  addNumberOption(app, "--offset", offset, findParameter(schema, "N"),
                  "offset mode's delay in frames")
      ->option_text("N");
  addNumberOption(app, "--gain", gainDb, findParameter(schema, "Gain"),
                  "gain in dB when not normalizing; the factor is 10^(dB/10)")
      ->option_text("DB");
  addNormalizeOptions(app, normalize, tempOption);
  addQuietOption(app, quiet);
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  if (input1.empty()) return usageError(app, kRingNoInput1);
  if (mode == kRingModeFiles && input2.empty()) return usageError(app, kRingNoInput2);
  if (output.empty()) return usageError(app, kRingNoOutput);

  return runEffect(quiet, [&](TerminalProgress& progress) {
    std::vector<std::string> reads = {input1};
    if (mode == kRingModeFiles) reads.push_back(input2);
    RunTempFile temp(normalize, tempOption);
    temp.checkedAgainst({output}, reads);

    const std::string target = normalize ? temp.path() : output;
    const float gain = static_cast<float>(gainDb);
    float peak = 0;
    int inputBits = 0;
    {
      // The engine is gone, its files closed, before the normalization reads them.
      std::optional<RingModulateEngine> engine;
      if (mode == kRingModeFiles) {
        engine.emplace(input1, input2, target, gain, normalize, progress);
      } else if (mode == kRingModeOscillator) {
        engine.emplace(input1, target, static_cast<float>(frequency), waveform, gain, normalize,
                       progress);
      } else {
        engine.emplace(input1, target, offset, gain, normalize, progress);
      }
      peak = engine->peak;
      inputBits = engine->inputBits;
    }
    if (normalize) Normalizer(temp.path(), output, peak, inputBits, progress);
  });
}

}  // namespace

const Command kRingModulateCommand = {
    "ringmod", "multiply a sound by a second sound, an oscillator, or its delayed self",
    runRingModulate};
