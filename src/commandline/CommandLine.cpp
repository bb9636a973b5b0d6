#include "commandline/CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "framework/FileIdentity.h"
#include "framework/TempFile.h"

int parseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitDone;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    return usageError(app, e.what());
  }
  return -1;
}

int usageError(const CLI::App& app, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", app.get_name().c_str(),
               reason.c_str(), app.get_name().c_str());
  return kExitUsage;
}

namespace {

CLI::Validator rangeValidator(const Parameter& parameter) {
  return CLI::Validator(
      [&parameter](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) return "";  // not a number: the conversion reports it
        if (parameter.inRange(value)) return "";
        return "value " + text + " is outside its range (" + parameter.rangeText() + ")";
      },
      "", "range");
}

std::string withDefault(const std::string& help, const Parameter& parameter) {
  std::string text = help + " (default " + std::string(parameter.defaultValue);
  if (text.back() == '.') text.pop_back();  // stored reals end in a bare point: "440."
  if (parameter.rangeText() != "any") text += ", " + parameter.rangeText();
  return text + ")";
}

}  // namespace

CLI::Option* addNumberOption(CLI::App& app, const std::string& name, double& value,
                             const Parameter& parameter, const std::string& help) {
  value = parameter.defaultNumber();
  return app.add_option(name, value, withDefault(help, parameter))
      ->check(rangeValidator(parameter));
}

CLI::Option* addNumberOption(CLI::App& app, const std::string& name, int& value,
                             const Parameter& parameter, const std::string& help) {
  value = static_cast<int>(parameter.defaultNumber());
  return app.add_option(name, value, withDefault(help, parameter))
      ->check(rangeValidator(parameter));
}

void addQuietOption(CLI::App& app, bool& quiet) {
  app.add_flag("--quiet,-q", quiet, "no progress bar");
}

CLI::Option* addOutputOption(CLI::App& app, std::string& output) {
  return app.add_option("--output", output, "the file to write (replaced if it exists)")
      ->option_text("FILE");
}

CLI::Option* addTempOption(CLI::App& app, std::string& temp) {
  return app
      .add_option("--temp", temp,
                  "the 32-bit temp file (default: a new file in the temporary directory); "
                  "removed at the end")
      ->option_text("PATH");
}

void addNormalizeOptions(CLI::App& app, bool& normalize, std::string& temp) {
  app.add_flag("--normalize,!--no-normalize", normalize,
               std::string("rescale the result to full scale through a 32-bit temp file ") +
                   (normalize ? "(default on)" : "(default off)"));
  addTempOption(app, temp);
}

int runEffect(bool quiet, const std::function<void(TerminalProgress&)>& run) {
  TerminalProgress progress(quiet);
  try {
    run(progress);
  } catch (const BaseError& error) {
    progress.endLine();
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    progress.endLine();
    std::fputs("Not enough memory for this run.\n", stderr);
    return kExitFailed;
  } catch (const std::exception& error) {
    progress.endLine();
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFailed;
  }
  return progress.cancelled() ? kExitCancelled : kExitDone;
}

CLI::Option* addWindowOption(CLI::App& app, int& code, const Parameter& parameter) {
  std::map<std::string, int> names;
  std::string list;
  for (int windowCode : kWindowListOrder) {
    const std::string name(functionName(windowCode));
    names[name] = windowCode;
    list += (list.empty() ? "" : "|") + name;
  }
  code = windowCodeFromName(parameter.defaultValue).value_or(FunctionTable::kHamming);
  return app
      .add_option("--window", code,
                  "analysis window (default " + std::string(parameter.defaultValue) + ")")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
      ->option_text("NAME");
}

CLI::Option* addBandsOption(CLI::App& app, int& bands, const Parameter& parameter) {
  bands = static_cast<int>(parameter.defaultNumber());
  return app
      .add_option("--bands", bands,
                  "frame size in samples, a power of two from 8 to 16384 (default " +
                      std::string(parameter.defaultValue) + ")")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0') return "";  // the conversion reports it
            const bool powerOfTwo = value > 0 && (value & (value - 1)) == 0;
            if (powerOfTwo && value >= 8 && value <= 16384) return "";
            return "value " + text + " is not a power of two from 8 to 16384";
          },
          "", "power of two"))
      ->option_text("N");
}

CLI::Option* addOverlapOption(CLI::App& app, int& overlap, const Parameter& parameter) {
  return addNumberOption(app, "--overlap", overlap, parameter,
                         "frames overlapping each sample; the hop is bands / (overlap + 1)")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()))
      ->option_text("K");
}

void addFrameOptions(CLI::App& app, int& bands, const Parameter& bandsParameter, int& window,
                     const Parameter& windowParameter, int& overlap,
                     const Parameter& overlapParameter) {
  addBandsOption(app, bands, bandsParameter);
  addWindowOption(app, window, windowParameter);
  addOverlapOption(app, overlap, overlapParameter);
}
