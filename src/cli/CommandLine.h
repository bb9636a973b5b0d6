#pragma once

#include <string>

#include <CLI/CLI.hpp>

// Exit statuses of every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// Parses argv with the command's parser. Returns -1 when the command should go
// on; otherwise the status to exit with (0 after --help, 2 after a usage error,
// which has been reported on stderr with a pointer to --help).
int parseCommandLine(CLI::App& app, int argc, char** argv);

// Reports a usage error found after parsing (a dialog check) and returns 2.
int usageError(const CLI::App& app, const std::string& reason);
