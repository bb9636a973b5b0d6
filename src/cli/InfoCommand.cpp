#include "Commands.h"
#include "CommandLine.h"

// Written with the sound-file layer.
int runInfo(int argc, char** argv) {
  CLI::App app("Describe WAV files", "kex info");
  return parseCommandLine(app, argc, argv) < 0 ? kExitFailed : kExitDone;
}
