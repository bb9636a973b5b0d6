#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commandline/TerminalProgress.h"

// "-" as the value of a file option: standard input where the run reads the
// file, standard output where it writes it (SoundFile writes "-" directly).
inline constexpr char kStdinTwice[] = "standard input can be read only once: %s and %s both name -";
inline constexpr char kStdoutTwice[] =
    "standard output takes one output only: %s and %s both name -";
inline constexpr char kStdinIsTerminal[] =
    "standard input is a terminal: %s - reads a WAV file piped or redirected into kex";
inline constexpr char kStdoutIsTerminal[] =
    "standard output is a terminal: %s - writes a WAV file to a pipe or a redirection";
// How messages and notices name the copy of standard input.
inline constexpr char kStandardInputName[] = "-";

// Writes every byte to the descriptor, going on after interruptions; false
// when it cannot.
bool writeAll(int descriptor, std::string_view bytes);

// Marks a file option (option text FILE) as one the run writes: "-" there is
// standard output. The other FILE options are read. Help texts are unchanged.
CLI::Option* markOutput(CLI::Option* option);

// The values of app's file options: what the run reads, then what it writes.
void listFileOptions(CLI::App& app, std::vector<std::string>& inputs,
                     std::vector<std::string>& outputs);

// Standard input copied into a file the run can open, seek and read as often
// as it likes. The file is created exclusively in the temporary directory and
// unlinked at once; the run opens it through /proc/self/fd, so that it goes
// when the process ends in any way, a signal or a crash included.
class InputSpool {
 public:
  InputSpool() = default;
  ~InputSpool();
  InputSpool(const InputSpool&) = delete;
  InputSpool& operator=(const InputSpool&) = delete;

  // Copies `from` to its end. Returns false as soon as `stopped` returns true
  // (it is asked at least every tenth of a second); BaseError when reading or
  // writing fails.
  bool fill(int from, const std::function<bool()>& stopped);
  // Where the copy is read; empty before fill.
  const std::string& path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::string path_;
};

// What the run does with the "-" among app's file options, before it opens
// any file: usage errors (standard input twice, standard output twice, either
// a terminal) are reported and give their status; an output "-" that is a
// regular file also read by the run is refused (BaseError); then standard
// input is spooled and the options that named it name the spool. Returns -1
// when the run goes on, 0 when a stop signal came while spooling (the caller
// ends as the signal asks), or the usage status.
int takeStandardStreams(CLI::App& app, TerminalProgress& progress, InputSpool& spool);
