#pragma once

#include <vector>

// One headless command: `kex <name> [options]`.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

const std::vector<Command>& commands();

int runInfo(int argc, char** argv);
int runRingModulate(int argc, char** argv);
int runDecimate(int argc, char** argv);
