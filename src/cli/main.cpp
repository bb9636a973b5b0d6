/*
 * Entry point of kex, which dispatches on its first argument. With none it opens the desktop
 * application in a GUI build and prints usage otherwise. Help words and --version are answered
 * here. Any other name is looked up in commands(), the table the usage also lists, before falling
 * back to the desktop-only notice or an unknown-command usage error.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "commandline/CommandLine.h"
#ifdef KEX_WITH_GUI
#include "app/Application.h"
#endif

namespace {

void printUsage(FILE* out) {
  std::fputs(
      "Usage: kex <command> [options]\n"
      "\n"
      "Sound manipulation on WAV files (8, 16, 24 or 32 bits, mono or stereo).\n"
      "\n"
      "Commands:\n",
      out);
  for (const Command& command : commands()) {
    std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
  }
  std::fputs("\nRun 'kex <command> --help' for the options of a command.\n", out);
  std::fputs("Run 'kex --version' for the version.\n", out);
#ifdef KEX_WITH_GUI
  std::fputs("Run 'kex' without arguments to open the desktop application.\n", out);
#endif
}

#ifndef KEX_WITH_GUI
// The commands a build without the desktop leaves out, and what they say.
constexpr const char* kDesktopOnlyCommands[] = {"play", "plot"};
constexpr char kNeedsDesktop[] = "kex %s: needs the desktop build of kex (built with KEX_GUI=ON)\n";
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
#ifdef KEX_WITH_GUI
    return runDesktopApplication(argc, argv);
#else
    printUsage(stdout);
    return kExitDone;
#endif
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printUsage(stdout);
    return kExitDone;
  }
  if (name == "--version") {
    std::printf("kex %s\n", KEX_VERSION);
    return kExitDone;
  }
  for (const Command& command : commands()) {
    // argv + 1 gives the command its own name as argv[0]: "kex NAME --help" arrives as argc 2.
    if (name == command.name) return command.run(argc - 1, argv + 1);
  }
#ifndef KEX_WITH_GUI
  // Reached only when no entry of commands() matched the name.
  for (const char* desktopOnly : kDesktopOnlyCommands) {
    if (name == desktopOnly) {
      std::fprintf(stderr, kNeedsDesktop, desktopOnly);
      return kExitFailed;
    }
  }
#endif
  std::fprintf(stderr, "kex: unknown command '%s'\nRun 'kex --help' for usage.\n", name.c_str());
  return kExitUsage;
}
