/*
 * Turns a CLI11 parse into an exit status. Help texts go to stdout with status 0, and parse errors
 * go to stderr through usageError. A return of -1 tells the command to go on.
 */
#include "CommandLine.h"

#include <cstdio>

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
  // Reached only when parsing threw nothing.
  return -1;
}

int usageError(const CLI::App& app, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", app.get_name().c_str(),
               reason.c_str(), app.get_name().c_str());
  return kExitUsage;
}
