#pragma once

// One headless command: `kex <name> [options]`.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
};
