#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "base/ParameterSchema.h"
#include "commandline/TerminalProgress.h"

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

// An option whose default and range come from the effect's parameter table.
// A value outside the range is a usage error naming the range.
CLI::Option* addNumberOption(CLI::App& app, const std::string& name, double& value,
                             const Parameter& parameter, const std::string& help);
CLI::Option* addNumberOption(CLI::App& app, const std::string& name, int& value,
                             const Parameter& parameter, const std::string& help);

// --quiet, which every effect command offers.
void addQuietOption(CLI::App& app, bool& quiet);

// --output, the one file an effect writes.
CLI::Option* addOutputOption(CLI::App& app, std::string& output);

// --temp, the temp file of a normalizing run (see RunTempFile in framework/TempFile.h).
CLI::Option* addTempOption(CLI::App& app, std::string& temp);

// --normalize/--no-normalize, defaulting to normalize's value, then --temp.
void addNormalizeOptions(CLI::App& app, bool& normalize, std::string& temp);

// Runs an effect with a terminal progress: a BaseError (or any other failure)
// is printed as it stands and gives 1; a confirmed Ctrl-C gives 130.
int runEffect(bool quiet, const std::function<void(TerminalProgress&)>& run);

// Frame options shared by the spectral effects and Convolve. Defaults come from
// the effect's parameter table (the stored text: "HAMMING", "512", "4").
// --window takes a window name, case-insensitive, and yields its code.
CLI::Option* addWindowOption(CLI::App& app, int& code, const Parameter& parameter);
// --bands: a power of two from 8 to 16384.
CLI::Option* addBandsOption(CLI::App& app, int& bands, const Parameter& parameter);
// --overlap: a whole number of at least 1 (and within the parameter's range).
CLI::Option* addOverlapOption(CLI::App& app, int& overlap, const Parameter& parameter);
// --bands, --window and --overlap, in this order, from the effect's parameters.
void addFrameOptions(CLI::App& app, int& bands, const Parameter& bandsParameter, int& window,
                     const Parameter& windowParameter, int& overlap,
                     const Parameter& overlapParameter);
