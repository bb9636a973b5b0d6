/*
 * Resolves "-" in an effect's file options before the run opens anything. An option is a file by
 * its option text FILE and an output by a do-nothing validator named kOutputMark.
 * takeStandardStreams sorts the options that way and refuses a second standard input or output, a
 * terminal, or an output redirected onto an input. It then copies standard input into an
 * InputSpool and points the input option at the copy.
 */
#include "commandline/StandardStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/BaseError.h"
#include "commandline/CommandLine.h"
#include "framework/FileIdentity.h"
#include "framework/TempFile.h"
#include "sound/SoundFile.h"
#include "sound/SoundMessages.h"

namespace {

// A validator that checks nothing: its name says that the option is an output.
constexpr char kOutputMark[] = "kex-output";

// CLI11's get_validator throws OptionNotFound when no validator has the name, which here means a
// read option.
bool isOutput(CLI::Option* option) {
  try {
    option->get_validator(kOutputMark);
    return true;
  } catch (const CLI::OptionNotFound&) {
    return false;
  }
}

// Only a single value of exactly "-" counts; a "-" among several values stays a path.
bool namesStandardStream(const CLI::Option* option) {
  return option->results().size() == 1 && option->results().front() == kStandardStreamName;
}

// Bytes copied at a time, and how long a wait for input goes without a look
// at the stop signals.
constexpr size_t kSpoolBlock = size_t{1} << 16;
constexpr int kPollMilliseconds = 100;

}  // namespace

CLI::Option* markOutput(CLI::Option* option) {
  return option->check(
      CLI::Validator([](const std::string&) { return std::string(); }, "", kOutputMark));
}

void listFileOptions(CLI::App& app, std::vector<std::string>& inputs,
                     std::vector<std::string>& outputs) {
  for (CLI::Option* option : app.get_options()) {
    if (option->get_option_text() != "FILE") continue;
    // Values are recorded as given, "-" included, in the order of the app's options.
    std::vector<std::string>& files = isOutput(option) ? outputs : inputs;
    for (const std::string& path : option->results()) files.push_back(path);
  }
}

InputSpool::~InputSpool() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool InputSpool::fill(int from, const std::function<bool()>& stopped) {
  const std::string made = createUniqueFile(tempDirectory() + "/kex-stdin-", ".wav", 0600);
  if (made.empty()) throw BaseError(kFailedToCreateTemp, tempDirectory());
  descriptor_ = ::open(made.c_str(), O_RDWR | O_CLOEXEC);
  // errno is saved before unlink may change it; the name goes whether open worked or not, and the
  // copy is then reached only through the descriptor's /proc path.
  const int openError = errno;
  ::unlink(made.c_str());
  if (descriptor_ < 0) throw fileError(kFailedToOpen, made, openError);
  path_ = "/proc/self/fd/" + std::to_string(descriptor_);

  std::vector<char> block(kSpoolBlock);
  for (;;) {
    // Asked before every poll; the 100 ms timeout, and a poll interrupted by a signal, bring the
    // loop back here.
    if (stopped()) return false;
    pollfd ready{from, POLLIN, 0};
    const int events = ::poll(&ready, 1, kPollMilliseconds);
    if (events < 0 && errno != EINTR) throw fileError(kFailedToRead, kStandardInputName, errno);
    if (events <= 0) continue;
    const ssize_t got = ::read(from, block.data(), block.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw fileError(kFailedToRead, kStandardInputName, errno);
    }
    if (!writeAll(descriptor_, std::string_view(block.data(), static_cast<size_t>(got))))
      throw fileError(kFailedToWrite, made, errno);
  }
}

int takeStandardStreams(CLI::App& app, TerminalProgress& progress, InputSpool& spool) {
  std::vector<CLI::Option*> inputs, outputs;
  std::vector<std::string> otherInputs;
  for (CLI::Option* option : app.get_options()) {
    if (option->get_option_text() != "FILE") continue;
    const bool output = isOutput(option);
    // An output path other than "-" is not collected; input paths are kept for the same-file test.
    if (namesStandardStream(option)) {
      (output ? outputs : inputs).push_back(option);
    } else if (!output) {
      for (const std::string& path : option->results()) otherInputs.push_back(path);
    }
  }
  if (inputs.size() > 1) {
    return usageError(
        app, formatText(kStdinTwice, inputs[0]->get_name().c_str(), inputs[1]->get_name().c_str()));
  }
  if (outputs.size() > 1) {
    return usageError(app, formatText(kStdoutTwice, outputs[0]->get_name().c_str(),
                                      outputs[1]->get_name().c_str()));
  }
  if (!inputs.empty() && ::isatty(STDIN_FILENO))
    return usageError(app, formatText(kStdinIsTerminal, inputs[0]->get_name().c_str()));
  if (!outputs.empty() && ::isatty(STDOUT_FILENO))
    return usageError(app, formatText(kStdoutIsTerminal, outputs[0]->get_name().c_str()));

  // Standard output redirected onto a file the run reads would destroy it.
  struct stat out {};
  // The device and inode of each other input are compared with those of the redirected output; an
  // input that cannot be stat'ed is passed over.
  if (!outputs.empty() && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
    for (const std::string& path : otherInputs) {
      struct stat in {};
      if (::stat(path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw BaseError(formatText(kSameFile, kStandardStreamName, path.c_str()));
    }
  }

  if (inputs.empty()) return -1;
  if (!spool.fill(STDIN_FILENO, [&progress] { return progress.stopSignal() != 0; })) return 0;
  progress.callFile(spool.path(), kStandardInputName);
  CLI::Option* input = inputs.front();
  // The option was parsed with "-"; clearing it, adding the spool path and rerunning its callback
  // stores the path in the bound variable.
  input->clear();
  input->add_result(spool.path());
  input->run_callback();
  return -1;
}

bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Partial writes loop: 40000 of 65536 bytes written leave 25536 for the next call; a write of
    // 0, or an error other than EINTR, gives false.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}
