/*
 * Rebuilds a file kex wrote by rerunning the effect command recorded in its provenance. The record
 * is read from the sound file and split into words, and its first two words must be "kex" and the
 * name of a known effect. Options then change the recorded output paths, and each output is
 * reported as being replaced or written. The effect's own run function then receives the remaining
 * words as its argv. Only extract accepts --lr and --io, and only the other effects accept
 * --output.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/BaseError.h"
#include "cli/Commands.h"
#include "cli/Manifest.h"
#include "commandline/CommandLine.h"
#include "effects/Effects.h"
#include "framework/Provenance.h"
#include "sound/SndFile.h"

namespace {

constexpr char kNoRecord[] =
    "kex redo: %s holds no record of the command that made it (it was not written by kex)";
constexpr char kRecordNotSplit[] = "kex redo: the record of %s cannot be read: %s";
constexpr char kNoEffectInRecord[] = "kex redo: the record of %s names no effect command: %s";
constexpr char kReplacing[] = "kex redo: replacing %s\n";
constexpr char kWriting[] = "kex redo: writing %s\n";
constexpr char kOutputOnExtract[] =
    "the Frequency Extractor writes two files: give --lr NEW and/or --io NEW instead of --output";
constexpr char kTwoOutputsElsewhere[] = "--lr and --io name the Frequency Extractor's outputs only";

// The effect command a record's first words name; null when none.
const Command* effectCommand(const std::vector<std::string>& words) {
  // A record such as "kex extract --lr a.wav" passes this check with words[1] equal to "extract",
  // which is then compared with each effect's command name.
  if (words.size() < 2 || words[0] != "kex") return nullptr;
  for (const Effect& effect : effects()) {
    if (words[1] == effect.command->name) return effect.command;
  }
  return nullptr;
}

// Points every `option` value in `words` at `path`; false when there was none.
bool replaceOption(std::vector<std::string>& words, const std::string& option,
                   const std::string& path) {
  bool found = false;
  // The bound i + 1 < size skips a trailing option that has no value. Every occurrence of the
  // option is rewritten, not only the first.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == option) {
      words[i + 1] = path;
      found = true;
    }
  }
  return found;
}

// The values of the output options in `words`.
std::vector<std::string> outputsOf(const std::vector<std::string>& words) {
  std::vector<std::string> outputs;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    // Each value is taken as it stands, so these are the paths after any replacement.
    if (words[i] == "--output" || words[i] == "--lr" || words[i] == "--io")
      outputs.push_back(words[i + 1]);
  }
  return outputs;
}

int runRedo(int argc, char** argv) {
  CLI::App app(
      "Makes a file again from the record kex wrote into it: the effect command and\n"
      "every value it ran with, run through the command's own options (no shell). The\n"
      "same inputs give the same samples. The output named in the record is replaced\n"
      "unless --output (for kex extract --lr and --io) names another file, whose record\n"
      "then names it.",
      "kex redo");
  std::string file, output, lr, io;
  bool quiet = false;
  app.add_option("FILE", file, "a file kex wrote")->required();
  addOutputOption(app, "--output", output, "write here instead of the recorded output");
  addOutputOption(app, "--lr", lr, "kex extract: write the L/R file here instead");
  addOutputOption(app, "--io", io, "kex extract: write the I/O file here instead");
  addQuietOption(app, quiet);
  // A status of zero or more means parsing already settled the outcome, for example help or a
  // usage error, and that status is returned as is.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  Provenance record;
  try {
    record = openSoundFile(file)->provenance;
  } catch (const BaseError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFailed;
  }
  if (record.command.empty()) {
    std::fprintf(stderr, "%s\n", formatText(kNoRecord, file.c_str()).c_str());
    return kExitFailed;
  }
  SplitLine split = splitWords(record.command);
  if (!split.error.empty()) {
    std::fprintf(stderr, "%s\n",
                 formatText(kRecordNotSplit, file.c_str(), split.error.c_str()).c_str());
    return kExitFailed;
  }
  const Command* command = effectCommand(split.words);
  if (command == nullptr) {
    std::fprintf(stderr, "%s\n",
                 formatText(kNoEffectInRecord, file.c_str(), record.command.c_str()).c_str());
    return kExitFailed;
  }
  // Dropping "kex" leaves the effect name in words[0], where the command's parser expects its
  // argv[0].
  std::vector<std::string> words(split.words.begin() + 1, split.words.end());
  const bool extract = std::string(command->name) == "extract";
  if (extract && !output.empty()) return usageError(app, kOutputOnExtract);
  if (!extract && (!lr.empty() || !io.empty())) return usageError(app, kTwoOutputsElsewhere);
  if (!output.empty()) replaceOption(words, "--output", output);
  if (!lr.empty()) replaceOption(words, "--lr", lr);
  if (!io.empty()) replaceOption(words, "--io", io);
  if (quiet) words.emplace_back("--quiet");

  for (const std::string& written : outputsOf(words)) {
    std::error_code error;
    // The "-" value is never looked up on disk and is reported as writing. The error_code overload
    // keeps a failed lookup from throwing, and such a path counts as new.
    const bool exists = written != "-" && std::filesystem::exists(written, error);
    std::fprintf(stderr, exists ? kReplacing : kWriting, written.c_str());
  }
  std::vector<char*> arguments;
  // These pointers point into the strings in words, so words must not change until run returns.
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  // The count leaves out the trailing null that ends the argv array.
  const int status = command->run(static_cast<int>(words.size()), arguments.data());
  // The command has said what it could not parse; the record, not this command line, was wrong.
  return status == kExitUsage ? kExitFailed : status;
}

}  // namespace

const Command kRedoCommand = {"redo", "make a file kex wrote again from the command it records",
                              runRedo};
