#pragma once

#include <vector>

// One headless command: `kex <name> [options]`.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  int order;                          // place in the usage listing
};

// Every registered command, in listing order.
std::vector<Command> commands();

// Registers a command from its own source file:
//   static const RegisterCommand kRegistration({"name", "summary", runName, 30});
struct RegisterCommand {
  explicit RegisterCommand(const Command& command);
};
