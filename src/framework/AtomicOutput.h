#pragma once

#include <initializer_list>
#include <string>

#include "base/BaseError.h"

inline constexpr char kFailedToFinish[] = "Failed to finish %s .";

// One output of a run, written whole or not at all. The run writes a hidden
// part file beside it, .NAME.kex-XXXXXX, created exclusively; commit() renames
// that over NAME once the file is complete. Until then, and forever when the
// run fails or the process is killed, NAME keeps every byte it had. A symbolic
// link stays a link: the part file lies beside the file it points to and
// replaces that. A replaced file keeps its permissions; a new one gets those
// of a plain create (0666 less the umask). What is not a regular file
// (/dev/null, a FIFO, a device) is written directly, as are standard output
// ("-"), a file this process may not write and an empty name: the run's engine
// reports those.
class AtomicOutput {
 public:
  // Creates the part file; BaseError (naming NAME) when it cannot be.
  explicit AtomicOutput(std::string name);
  // Removes a part file not committed.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // The output as the user named it.
  const std::string& name() const { return name_; }
  // Where the run writes: the part file, or NAME when written directly.
  const std::string& path() const { return path_; }
  bool direct() const { return part_.empty(); }

  // Renames the part file over its target with the target's permissions;
  // BaseError when that fails (the part file is then removed). Once only.
  void commit();
  // Removes the part file now and leaves NAME as it was: the run wrote nothing.
  void abandon();
  // `message` naming NAME wherever it named the part file.
  std::string named(std::string message) const;

 private:
  std::string name_;
  std::string path_;
  std::string part_;    // empty when written directly, committed or abandoned
  std::string target_;  // NAME, or the file its links lead to
  unsigned mode_ = 0;   // the mode the finished file gets
};

// Runs `write`, which writes the outputs' part files and returns whether the
// user cancelled, then commits every output: a cancelled run leaves its
// complete, shorter files as a finished one does. A BaseError from `write`
// names the outputs, not their part files, and the part files go.
template <typename Write>
bool writeOutputs(std::initializer_list<AtomicOutput*> outputs, Write&& write) {
  bool cancelled = false;
  try {
    cancelled = write();
  } catch (const BaseError& error) {
    std::string message = error.what();
    for (const AtomicOutput* output : outputs) message = output->named(message);
    throw BaseError(message);
  }
  for (AtomicOutput* output : outputs) output->commit();
  return cancelled;
}
