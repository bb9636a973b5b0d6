/*
 * Shared option helpers on top of CLI11, and the runner every effect command goes through. A
 * command adds its options with the add helpers, parses with parseCommandLine, checks outputs with
 * checkOutputs and hands its work to runEffect. Validators return an empty string to accept and a
 * reason to refuse; a refusal surfaces from parse as a CLI11 ParseError and is reported by
 * usageError. While a CommandCheck lives, the global it sets turns printing into recording and
 * runEffect into a listing of file options.
 */
#include "commandline/CommandLine.h"

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/BaseError.h"
#include "commandline/StandardStreams.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"
#include "framework/FileIdentity.h"
#include "framework/Loudness.h"
#include "framework/TempFile.h"

namespace {

CLI::Validator nonEmptyValidator() {
  return CLI::Validator(
      [](const std::string& text) { return text.empty() ? std::string(kEmptyValue) : ""; }, "",
      "non-empty");
}

}  // namespace

namespace {

// Non-null only while a CommandCheck lives; the reporting paths below test it to record instead of
// print.
CommandCheck* gCheck = nullptr;

}  // namespace

CommandCheck::CommandCheck() {
  gCheck = this;
}

CommandCheck::~CommandCheck() {
  gCheck = nullptr;
}

CommandCheck* CommandCheck::active() {
  return gCheck;
}

int parseCommandLine(CLI::App& app, int argc, char** argv) {
  // The helpers below check this first; the other options (files, paths) here.
  for (CLI::Option* option : app.get_options()) {
    // Flags have a maximum type size of 0 and are skipped; each option taking a value, helper-made
    // or not, gets the empty-value check.
    if (option->get_type_size_max() > 0) option->check(nonEmptyValidator());
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // During a check --help prints nothing yet still gives 0, so the command stops before its run.
    if (!gCheck) std::fputs(app.help().c_str(), stdout);
    return kExitDone;
  } catch (const CLI::CallForAllHelp&) {
    if (!gCheck) std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    // Any other failure, the validators' refusals and addFrameOptions' final check included,
    // becomes a usage error.
    return usageError(app, e.what());
  }
  return -1;
}

// During a check the reason is kept, prefixed with the parser's name, and stderr gets nothing;
// both paths give 2.
int usageError(const CLI::App& app, const std::string& reason) {
  if (gCheck) {
    gCheck->usage = app.get_name() + ": " + reason;
    return kExitUsage;
  }
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", app.get_name().c_str(),
               reason.c_str(), app.get_name().c_str());
  return kExitUsage;
}

namespace {

// The lambda keeps a reference to parameter, so the Parameter must outlive the parser; the ranges
// in addRunOptions and addMixOption are static and do.
CLI::Validator rangeValidator(const Parameter& parameter) {
  return CLI::Validator(
      [&parameter](std::string& text) -> std::string {
        char* end = nullptr;
        // Only the leading number is checked: "5x" passes here when 5 is in range and is refused
        // by the conversion afterwards.
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) return "";  // not a number: the conversion reports it
        if (parameter.inRange(value)) return "";
        return "value " + text + " is outside its range (" + parameter.rangeText() + ")";
      },
      "", "range");
}

// For help "the pitch" and default "440." the text becomes "the pitch (default 440", then the
// range text unless it is "any", then ")".
std::string withDefault(const std::string& help, const Parameter& parameter) {
  std::string text = help + " (default " + std::string(parameter.defaultValue);
  if (text.back() == '.') text.pop_back();  // stored reals end in a bare point: "440."
  if (parameter.rangeText() != "any") text += ", " + parameter.rangeText();
  return text + ")";
}

}  // namespace

CLI::Option* addNumberOption(CLI::App& app, const std::string& name, double& value,
                             const Parameter& parameter, const std::string& help) {
  // Stored before the option is added, so the default stands when the option is not given.
  value = parameter.defaultNumber();
  return app.add_option(name, value, withDefault(help, parameter))
      ->check(nonEmptyValidator())
      ->check(rangeValidator(parameter));
}

CLI::Option* addNumberOption(CLI::App& app, const std::string& name, int& value,
                             const Parameter& parameter, const std::string& help) {
  value = static_cast<int>(parameter.defaultNumber());
  return app.add_option(name, value, withDefault(help, parameter))
      ->check(nonEmptyValidator())
      ->check(rangeValidator(parameter));
}

CLI::Option* addPositiveOption(CLI::App& app, const std::string& name, double& value,
                               const std::string& help) {
  return app.add_option(name, value, help)
      ->check(nonEmptyValidator())
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            char* end = nullptr;
            const double number = std::strtod(text.c_str(), &end);
            if (end == text.c_str()) return "";  // not a number: the conversion reports it
            // strtod reads "inf" and "nan"; isfinite refuses both, and 0 or a negative number
            // fails the second test.
            if (std::isfinite(number) && number > 0) return "";
            return "value " + text + " is not a finite number above 0";
          },
          "", "positive"));
}

namespace {

// Turns one of `choices`' names, case-insensitive, into its value's text.
CLI::Validator choiceTransform(std::vector<Choice> choices) {
  // On a match, text is rewritten in place to the value in decimal for the int conversion: "FLOAT"
  // among --depth's choices becomes Depth::Float's number.
  return CLI::Validator(
      [choices = std::move(choices)](std::string& text) -> std::string {
        if (text.empty()) return kEmptyValue;
        std::string names;
        for (size_t k = 0; k < choices.size(); ++k) {
          const std::string choice(choices[k].name);
          if (::strcasecmp(text.c_str(), choice.c_str()) == 0) {
            text = std::to_string(choices[k].value);
            return "";
          }
          // Separators for the refusal: with 16, 24, 32 and float they are none, ", ", ", " and "
          // or ", giving "16, 24, 32 or float".
          names += (k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + choice;
        }
        return "value " + text + " is not one of " + names;
      },
      "", "choice");
}

}  // namespace

CLI::Option* addChoiceOption(CLI::App& app, const std::string& name, int& value,
                             std::vector<Choice> choices, const std::string& help) {
  return app.add_option(name, value, help)->transform(choiceTransform(std::move(choices)));
}

void addQuietOption(CLI::App& app, bool& quiet) {
  app.add_flag("--quiet,-q", quiet, "no progress bar");
}

CLI::Option* addOutputOption(CLI::App& app, std::string& output) {
  return addOutputOption(app, "--output", output, "the file to write (replaced if it exists)");
}

CLI::Option* addOutputOption(CLI::App& app, const std::string& name, std::string& output,
                             const std::string& help) {
  // Option text FILE is what makes listFileOptions and takeStandardStreams see a file, and
  // markOutput is what makes it a written one.
  return markOutput(app.add_option(name, output, help)->option_text("FILE"));
}

// Option text PATH, not FILE: a check does not list it, and "-" here is never standard input or
// output.
CLI::Option* addTempOption(CLI::App& app, std::string& temp) {
  return app
      .add_option("--temp", temp,
                  "the 32-bit temp file (default: a new file in the temporary directory); "
                  "removed at the end")
      ->option_text("PATH");
}

void addNormalizeOptions(CLI::App& app, bool& normalize, std::string& temp) {
  // The ! name sets normalize to false; the help's default is read from normalize now, so it must
  // be set before this call.
  app.add_flag("--normalize,!--no-normalize", normalize,
               std::string("rescale the result to full scale through a 32-bit temp file ") +
                   (normalize ? "(default on)" : "(default off)"));
  addTempOption(app, temp);
}

void addRunOptions(CLI::App& app, RunOptions& options, bool& verbose) {
  app.add_option("--depth", options.depth,
                 "sample format of every output: 16, 24, 32 (integer) or float "
                 "(default: the effect's own; FLAC takes 16 or 24)")
      ->transform(choiceTransform({{"16", static_cast<int>(Depth::Pcm16)},
                                   {"24", static_cast<int>(Depth::Pcm24)},
                                   {"32", static_cast<int>(Depth::Pcm32)},
                                   {"float", static_cast<int>(Depth::Float)}}))
      ->option_text("16|24|32|float");
  // Static, so the references rangeValidator keeps stay valid after this call; kThreadsRange and
  // kMixRange likewise.
  static constexpr Parameter kPeakRange = {"Peak", ParamKind::Real, "0", -100, 0};
  static constexpr Parameter kLoudnessRange = {"Loudness", ParamKind::Real, "-23", -70, 0};
  auto* peak = app.add_option("--peak", options.target.peakDbfs,
                              "scale the result so that its sample peak is DBFS")
                   ->check(rangeValidator(kPeakRange))
                   ->option_text("DBFS");
  auto* truePeak =
      app.add_option("--true-peak", options.target.truePeakDbtp,
                     "scale the result so that its true (4x oversampled) peak is DBTP; "
                     "with --loudness, the ceiling it may not pass")
          ->check(rangeValidator(kPeakRange))
          ->option_text("DBTP");
  auto* loudness = app.add_option("--loudness", options.target.loudnessLufs,
                                  "scale the result to this integrated loudness (EBU R128)")
                       ->check(rangeValidator(kLoudnessRange))
                       ->option_text("LUFS");
  // excludes works both ways, so --peak stands alone while --true-peak and --loudness may be
  // combined, the true peak then a ceiling.
  peak->excludes(truePeak)->excludes(loudness);
  app.add_flag("!--no-resample", options.resample,
               "refuse files of different sample rates instead of converting them");
  static constexpr Parameter kThreadsRange = {"Threads", ParamKind::Int, "0", 1, kMaxThreads};
  app.add_option("--threads", options.threads,
                 "threads the effect may use (default: one per core this process may use); "
                 "every count gives the same result")
      ->check(rangeValidator(kThreadsRange))
      ->option_text("N");
  app.add_flag("--verbose,-v", verbose, "print the loudness and true peak of what was written");
}

void addAlignOption(CLI::App& app, RunOptions& options) {
  app.add_flag("--align", options.align,
               "drop the analysis delay from the output's start and cut it to the "
               "reference input's length");
}

CLI::Option* addMixOption(CLI::App& app, RunOptions& options) {
  static constexpr Parameter kMixRange = {"Mix", ParamKind::Real, "100", 0, 100};
  return app
      .add_option("--mix", options.mixPercent,
                  "the effect's share of the output in percent, the rest the dry input in "
                  "step with it (default 100)")
      ->check(rangeValidator(kMixRange))
      ->option_text("PERCENT");
}

int checkOutputs(const CLI::App& app, const RunOptions& options,
                 std::initializer_list<std::string> outputs) {
  // The first output that fails ends the loop; -1 only once every output passed both tests.
  for (const std::string& output : outputs) {
    const std::optional<Container> container = containerForName(output);
    if (!container) {
      return usageError(
          app, "cannot write " + output + ": the known extensions are " + kKnownExtensions);
    }
    if (!containerTakes(*container, options.depth)) {
      return usageError(app, "FLAC holds 16 or 24 bits: " + output);
    }
  }
  return -1;
}

void printOutputLevels(TerminalProgress& progress, bool verbose,
                       std::initializer_list<std::string> outputs) {
  if (!verbose) return;
  progress.endLine();
  for (const std::string& output : outputs) {
    if (output == "-") continue;  // streamed away: nothing to measure
    try {
      const Levels levels = *measureLevels(output);
      std::fprintf(stderr, "kex: %s: %.1f LUFS, %.1f dBTP\n", output.c_str(), levels.loudnessLufs,
                   decibels(levels.truePeak));
    } catch (const BaseError& error) {
      // The output was written; only its measurement failed.
      std::fprintf(stderr, "kex: %s\n", error.what());
    }
  }
}

int runEffect(CLI::App& app, bool quiet, const std::function<void(TerminalProgress&)>& run) {
  // During a check run is never called and standard streams are left alone: file options are
  // recorded as given, "-" included.
  if (gCheck) {
    gCheck->reachedRun = true;
    listFileOptions(app, gCheck->inputs, gCheck->outputs);
    return kExitDone;
  }
  TerminalProgress progress(quiet);
  InputSpool spool;  // outlives the run, which reads it
  try {
    // Positive is a usage error; 0 means a stop signal came while spooling, so run is skipped and
    // the signal is handled below; -1 runs the effect.
    const int status = takeStandardStreams(app, progress, spool);
    if (status > 0) return status;
    if (status < 0) run(progress);
  } catch (const InputUsageError& error) {
    progress.endLine();
    return usageError(app, progress.named(error.what()));
  } catch (const BaseError& error) {
    progress.endLine();
    std::fprintf(stderr, "%s\n", progress.named(error.what()).c_str());
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    progress.endLine();
    std::fputs("Not enough memory for this run.\n", stderr);
    return kExitFailed;
  } catch (const std::exception& error) {
    progress.endLine();
    std::fprintf(stderr, "%s\n", progress.named(error.what()).c_str());
    return kExitFailed;
  }
  // Only a run that ended untouched gets finish; a cancel or a signal just closes the line.
  if (progress.cancelled() || progress.stopSignal() != 0) {
    progress.endLine();
  } else {
    progress.finish();
  }
  // A signal that came after the run's last check still ends as asked.
  if (const int signal = progress.stopSignal(); signal != 0) return kExitSignalBase + signal;
  // With no signal, a cancel gives 130; with one, the line above gives 128 plus its number, 143
  // for SIGTERM's 15.
  return progress.cancelled() ? kExitCancelled : kExitDone;
}

CLI::Option* addWindowOption(CLI::App& app, int& code, const Parameter& parameter) {
  std::vector<Choice> choices;
  for (const int windowCode : kWindowListOrder) {
    choices.push_back({functionName(windowCode), windowCode});
    // The names the window goes by elsewhere.
    if (windowCode == FunctionTable::kVonHann) {
      // The aliases share the code and also appear in the list of names a refusal prints.
      choices.push_back({"HANN", windowCode});
      choices.push_back({"HANNING", windowCode});
    }
  }
  // A default name that matches no window falls back to Hamming's code.
  code = windowCodeFromName(parameter.defaultValue).value_or(FunctionTable::kHamming);
  return addChoiceOption(app, "--window", code, std::move(choices),
                         "analysis window (default " + std::string(parameter.defaultValue) + ")")
      ->option_text("NAME");
}

CLI::Option* addBandsOption(CLI::App& app, int& bands, const Parameter& parameter) {
  bands = static_cast<int>(parameter.defaultNumber());
  return app
      .add_option("--bands", bands,
                  "frame size in samples, a power of two from 8 to 16384 (default " +
                      std::string(parameter.defaultValue) + ")")
      ->check(nonEmptyValidator())
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0') return "";  // the conversion reports it
            // value & (value - 1) clears the lowest set bit: 512 & 511 is 0 and passes, 500 & 499
            // is not; 4 is a power of two but below 8.
            const bool powerOfTwo = value > 0 && (value & (value - 1)) == 0;
            if (powerOfTwo && value >= 8 && value <= 16384) return "";
            return "value " + text + " is not a power of two from 8 to 16384";
          },
          "", "power of two"))
      ->option_text("N");
}

CLI::Option* addOverlapOption(CLI::App& app, int& overlap, const Parameter& parameter) {
  // CLI::Range adds a floor of 1 to the parameter's own range.
  return addNumberOption(app, "--overlap", overlap, parameter,
                         "frames overlapping each sample, fewer than bands; the hop is bands / "
                         "(overlap + 1)")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()))
      ->option_text("K");
}

void addFrameOptions(CLI::App& app, int& bands, const Parameter& bandsParameter, int& window,
                     const Parameter& windowParameter, int& overlap,
                     const Parameter& overlapParameter) {
  addBandsOption(app, bands, bandsParameter);
  addWindowOption(app, window, windowParameter);
  addOverlapOption(app, overlap, overlapParameter);
  // Checked once both are known: the hop must be at least one sample.
  app.final_callback([&bands, &overlap] {
    if (overlap >= bands) throw CLI::ValidationError(kOverlapTooLarge);
  });
}
