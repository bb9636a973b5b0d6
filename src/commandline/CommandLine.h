#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ParameterSchema.h"
#include "commandline/TerminalProgress.h"
#include "framework/RunOptions.h"

// Exit statuses of every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;  // SIGINT; SIGTERM and SIGHUP give 143 and 129
// A run stopped by a signal exits with this plus the signal's number.
inline constexpr int kExitSignalBase = 128;

// The reason given for an option whose value is the empty string.
inline constexpr char kEmptyValue[] = "the value is empty";

// Parses argv with the command's parser. Returns -1 when the command should go
// on; otherwise the status to exit with (0 after --help, 2 after a usage error,
// which has been reported on stderr with a pointer to --help). An empty value
// is a usage error for every option.
int parseCommandLine(CLI::App& app, int argc, char** argv);

// Reports a usage error found after parsing (a dialog check) and returns 2.
int usageError(const CLI::App& app, const std::string& reason);

// Checking a command line without running it, as `kex batch` checks every job
// before the first starts. While one lives, parseCommandLine and usageError
// keep the usage error's text here instead of writing it, --help prints
// nothing, and runEffect records the files the run would read and write and
// returns 0 without opening any. One at a time, on the main thread.
class CommandCheck {
 public:
  CommandCheck();
  ~CommandCheck();
  CommandCheck(const CommandCheck&) = delete;
  CommandCheck& operator=(const CommandCheck&) = delete;

  // The check under way; null when commands run for real.
  static CommandCheck* active();

  // The usage error ("kex NAME: REASON"), empty when there was none.
  std::string usage;
  // True once the command reached its run, and what that run would read and write.
  bool reachedRun = false;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// An option whose default and range come from the effect's parameter table.
// A value outside the range is a usage error naming the range.
CLI::Option* addNumberOption(CLI::App& app, const std::string& name, double& value,
                             const Parameter& parameter, const std::string& help);
CLI::Option* addNumberOption(CLI::App& app, const std::string& name, int& value,
                             const Parameter& parameter, const std::string& help);

// --quiet, which every effect command offers.
void addQuietOption(CLI::App& app, bool& quiet);

// --output, the one file an effect writes; or another output, by name. "-"
// writes it to standard output.
CLI::Option* addOutputOption(CLI::App& app, std::string& output);
CLI::Option* addOutputOption(CLI::App& app, const std::string& name, std::string& output,
                             const std::string& help);

// --temp, the temp file of a normalizing run (see RunTempFile in framework/TempFile.h).
CLI::Option* addTempOption(CLI::App& app, std::string& temp);

// --normalize/--no-normalize, defaulting to normalize's value, then --temp.
void addNormalizeOptions(CLI::App& app, bool& normalize, std::string& temp);

// --align: drop the analysis frame's delay and cut each output to the
// reference input's length (the spectral effects).
void addAlignOption(CLI::App& app, RunOptions& options);

// --mix PERCENT (0 ... 100, default 100): the effect's share of the output,
// the rest the reference input in step with it.
CLI::Option* addMixOption(CLI::App& app, RunOptions& options);

// The most threads --threads takes.
inline constexpr int kMaxThreads = 256;

// --depth, --peak, --true-peak, --loudness, --no-resample, --threads and
// --verbose: what every effect command takes beside its own values.
void addRunOptions(CLI::App& app, RunOptions& options, bool& verbose);

// After parsing: every output's extension names a container KEX writes, and
// that container takes the --depth asked for. Returns -1 when they do, else
// reports the usage error and returns 2.
int checkOutputs(const CLI::App& app, const RunOptions& options,
                 std::initializer_list<std::string> outputs);

// --verbose: after a run that finished, "kex: NAME: L LUFS, P dBTP" on stderr
// for each output written, its integrated loudness and true peak; an output
// that cannot be measured gets the reason instead. Nothing when not verbose.
void printOutputLevels(TerminalProgress& progress, bool verbose,
                       std::initializer_list<std::string> outputs);

// A usage error that shows only once an input's header has been read (a value
// that depends on its rate). Thrown by runEffect's function before it opens
// any output; reported as every usage error is, with exit status 2.
class InputUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs an effect with a terminal progress, whose signal handlers are in place
// before `run` opens any file: a BaseError (or any other failure) is printed as
// it stands and gives 1; SIGINT, SIGTERM or SIGHUP end the run as a cancel and
// give 128 + the signal's number; an InputUsageError gives 2. A FILE option
// given "-" reads standard input, copied first to a spool file that the option
// then names (see StandardStreams.h); an output given "-" writes standard output.
int runEffect(CLI::App& app, bool quiet, const std::function<void(TerminalProgress&)>& run);

// One name of an enumerated option and the value it stands for.
struct Choice {
  std::string_view name;
  int value;
};
// An option taking one of `choices` by name, case-insensitive. Any other value
// is a usage error that lists the names.
CLI::Option* addChoiceOption(CLI::App& app, const std::string& name, int& value,
                             std::vector<Choice> choices, const std::string& help);

// An option that takes a finite number above 0.
CLI::Option* addPositiveOption(CLI::App& app, const std::string& name, double& value,
                               const std::string& help);

// Frame options shared by the spectral effects and Convolve. Defaults come from
// the effect's parameter table (the stored text: "HAMMING", "512", "4").
// --window takes a window name, case-insensitive (HANN and HANNING stand for
// VON_HANN), and yields its code.
CLI::Option* addWindowOption(CLI::App& app, int& code, const Parameter& parameter);
// --bands: a power of two from 8 to 16384.
CLI::Option* addBandsOption(CLI::App& app, int& bands, const Parameter& parameter);
// --overlap: a whole number of at least 1 (and within the parameter's range).
CLI::Option* addOverlapOption(CLI::App& app, int& overlap, const Parameter& parameter);
// --bands, --window and --overlap, in this order, from the effect's parameters.
// An overlap that is not below the bands (a hop under one sample) is refused.
void addFrameOptions(CLI::App& app, int& bands, const Parameter& bandsParameter, int& window,
                     const Parameter& windowParameter, int& overlap,
                     const Parameter& overlapParameter);
