/*
 * Reads and checks a batch manifest, then judges and reports the jobs once they have run.
 * checkManifest splits each line, runs its command under a CommandCheck with standard output and
 * error silenced, and keeps the jobs that pass, with the outputs they name, refusing any output
 * another line writes too. readJobLog parses a job's log, whose last line can be an end line;
 * jobComplete, resultFromLog and printSummary all build on it. parseSlice and the progress line
 * serve the run itself.
 */
#include "cli/Batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "base/BaseError.h"
#include "cli/Commands.h"
#include "cli/Manifest.h"
#include "commandline/CommandLine.h"
#include "effects/Effects.h"

namespace {

// Texts for formatText; each %s or %d is filled in the order the format lists them.
constexpr char kUnknownCommand[] = "unknown command '%s'";
constexpr char kNotInBatch[] = "kex %s cannot run as a batch job";
constexpr char kReadsStandardInput[] = "a batch job cannot read standard input (-)";
constexpr char kWritesStandardOutput[] = "a batch job cannot write standard output (-)";
constexpr char kSameOutput[] = "lines %d and %d both write %s";
constexpr char kRefusedLine[] = "the command refuses this line";

// Commands that are no batch's work: the batch itself, and those needing a
// desktop or a listener.
constexpr const char* kNotBatchCommands[] = {"batch", "play", "plot", "screenshots"};

// Standard output and error go to /dev/null while it lives: a command being
// checked says nothing, whatever it would print before its run.
class Silence {
 public:
  // Flushing first sends text already buffered to the real streams, not to /dev/null. When
  // /dev/null cannot be opened, nothing is redirected, and out_ and err_ stay -1, so the
  // destructor restores nothing.
  Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    out_ = ::dup(STDOUT_FILENO);
    err_ = ::dup(STDERR_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~Silence() {
    // Flushes what the checked command buffered into /dev/null, then puts the saved descriptors
    // back and closes the copies.
    std::fflush(stdout);
    std::fflush(stderr);
    if (out_ >= 0) ::dup2(out_, STDOUT_FILENO), ::close(out_);
    if (err_ >= 0) ::dup2(err_, STDERR_FILENO), ::close(err_);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  // Copies of the original standard output and error; -1 when nothing was redirected.
  int out_ = -1;
  int err_ = -1;
};

// Effects take --threads, so this also decides BatchJob::takesThreads.
bool isEffectCommand(const std::string& name) {
  for (const Effect& effect : effects()) {
    if (name == effect.command->name) return true;
  }
  return false;
}

// Checks one job's words with its command; fills its outputs. Empty when it can run.
std::string checkJob(BatchJob& job) {
  // Rules applied in order: a refused command, then anything that is neither an effect nor info,
  // then the command's own verdict. The words are never empty here, because checkManifest skips
  // empty lines.
  const std::string& name = job.words.front();
  for (const char* refused : kNotBatchCommands) {
    if (name == refused) return formatText(kNotInBatch, refused);
  }
  job.takesThreads = isEffectCommand(name);
  if (!job.takesThreads && name != kInfoCommand.name)
    return formatText(kUnknownCommand, name.c_str());
  const Command* command = nullptr;
  // `all` must outlive `command`, which points into it. When several names match, the last one
  // found is kept.
  const std::vector<Command> all = commands();
  for (const Command& candidate : all) {
    if (name == candidate.name) command = &candidate;
  }
  if (!command) return formatText(kUnknownCommand, name.c_str());

  // A copy, because argv needs writable char*; the job keeps its words as written.
  std::vector<std::string> words = job.words;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  CommandCheck check;
  // The command is run as `kex NAME ...` would run it, but with `check` alive, and its findings
  // are read from `check` afterwards. The text of a thrown exception becomes the line's problem.
  int status = kExitDone;
  try {
    status = command->run(static_cast<int>(words.size()), argv.data());
  } catch (const std::exception& error) {
    return error.what();
  }
  // A usage message takes precedence over the exit status; standard input and output are refused
  // only after the line itself has passed.
  if (!check.usage.empty()) return check.usage;
  if (status != kExitDone) return kRefusedLine;
  for (const std::string& input : check.inputs) {
    if (input == "-") return kReadsStandardInput;
  }
  for (const std::string& output : check.outputs) {
    if (output == "-") return kWritesStandardOutput;
  }
  job.outputs = check.outputs;
  return "";
}

// The end line of a log, when `line` is one.
bool readEndLine(const std::string& line, JobOutcome& outcome) {
  int status = 0;
  char end = 0;
  // sscanf returns 1 only when nothing follows the number: "kex batch: exit 3" gives Exited with
  // status 3, while "kex batch: exit 3x" also fills `end` and so is not an end line.
  if (std::sscanf(line.c_str(), "kex batch: exit %d%c", &status, &end) == 1) {
    outcome.end = JobOutcome::End::Exited;
    outcome.status = status;
    return true;
  }
  constexpr std::string_view signalLine = "kex batch: signal SIG";
  // "kex batch: signal SIGTERM" leaves "TERM", which is matched against the abbreviation of each
  // signal from 1 to NSIG-1 to recover the signal's number.
  if (line.rfind(signalLine, 0) == 0) {
    const std::string abbreviation = line.substr(signalLine.size());
    for (int signal = 1; signal < NSIG; ++signal) {
      const char* known = ::sigabbrev_np(signal);
      if (known && abbreviation == known) {
        outcome.end = JobOutcome::End::Signalled;
        outcome.status = signal;
        return true;
      }
    }
  }
  return false;
}

std::string howItEnded(const JobOutcome& outcome) {
  switch (outcome.end) {
    case JobOutcome::End::Exited:
      return "exit " + std::to_string(outcome.status);
    case JobOutcome::End::Signalled: {
      // A number that has no abbreviation prints as digits, for example "signal SIG99".
      const char* name = ::sigabbrev_np(outcome.status);
      return std::string("signal SIG") + (name ? name : std::to_string(outcome.status).c_str());
    }
    case JobOutcome::End::Unfinished:
      return "unfinished";
    case JobOutcome::End::NoLog:
      break;
  }
  return "no log";
}

}  // namespace

std::string readManifest(const std::string& path, std::string& error) {
  // Standard input is read to its end, and no error can be reported for it.
  if (path == "-") {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return text;
  }
  std::error_code folder;
  // Refused up front with EISDIR: an ifstream may open a directory without failing.
  if (std::filesystem::is_directory(path, folder)) {
    error = "cannot read " + path + ": " + std::strerror(EISDIR);
    return "";
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return "";
  }
  std::ostringstream text;
  text << file.rdbuf();
  // A read that fails partway sets `error` but still returns the text read so far.
  if (file.bad()) error = "cannot read " + path + ": " + std::strerror(errno);
  return text.str();
}

std::vector<ManifestProblem> checkManifest(const std::string& text, std::vector<BatchJob>& jobs) {
  std::vector<ManifestProblem> problems;
  // Paths are compared as absolute and lexically normal, so "out/a.wav" and "./x/../out/a.wav"
  // count as one file.
  std::map<std::filesystem::path, int> writers;  // each output, by its normal absolute path
  std::istringstream lines(text);
  std::string line;
  // Lives for the whole loop, so no checked command prints anything.
  const Silence silence;
  for (int number = 1; std::getline(lines, line); ++number) {
    SplitLine split = splitWords(line);
    if (!split.error.empty()) {
      problems.push_back({number, split.error});
      continue;
    }
    if (split.words.empty()) continue;
    // A command line copied as it stands ("kex convolve …", Copy as Command's text).
    if (split.words.size() > 1 && split.words.front() == "kex")
      split.words.erase(split.words.begin());
    BatchJob job;
    job.line = number;
    job.words = std::move(split.words);
    if (std::string problem = checkJob(job); !problem.empty()) {
      problems.push_back({number, std::move(problem)});
      continue;
    }
    for (const std::string& output : job.outputs) {
      const std::filesystem::path normal = std::filesystem::absolute(output).lexically_normal();
      const auto [at, added] = writers.emplace(normal, number);
      // The same line naming one output twice is allowed; only a second line writing it is
      // reported, along with the line that wrote it first.
      if (!added && at->second != number)
        problems.push_back({number, formatText(kSameOutput, at->second, number, output.c_str())});
    }
    jobs.push_back(std::move(job));
  }
  return problems;
}

std::string problemText(const std::string& manifest, const ManifestProblem& problem) {
  return "kex batch: " + manifest + ":" + std::to_string(problem.line) + ": " + problem.message;
}

std::string defaultLogsFolder(const std::string& manifest) {
  // A file "jobs.txt" gives "jobs.txt.logs".
  if (manifest == "-") return "kex-batch.logs";
  return manifest + ".logs";
}

// For example, ("logs", 12) gives "logs/line-12.log".
std::string jobLogPath(const std::string& logs, int line) {
  return logs + "/line-" + std::to_string(line) + ".log";
}

JobOutcome readJobLog(const std::string& logPath) {
  JobOutcome outcome;
  std::ifstream file(logPath, std::ios::binary);
  // A log that cannot be opened reads as NoLog; once it opens, the outcome is Unfinished until an
  // end line is found.
  if (!file) return outcome;
  outcome.end = JobOutcome::End::Unfinished;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  // The first line is the command; the last, once the job ended, how.
  size_t end = lines.size();
  // The first line is never taken as the end line or the message. For example, [cmd, "done", "kex
  // batch: exit 0"] gives Exited 0 with message "done"; [cmd, "kex batch: exit 1"] gives Exited 1
  // with no message; [cmd] stays Unfinished.
  if (end > 1 && readEndLine(lines.back(), outcome)) --end;
  if (end > 1) outcome.message = lines[end - 1];
  return outcome;
}

bool jobComplete(const BatchJob& job, const std::string& logs) {
  // A job that names no output, such as info, is never taken as complete, so --resume runs it
  // again.
  if (job.outputs.empty()) return false;
  for (const std::string& output : job.outputs) {
    std::error_code error;
    if (!std::filesystem::exists(output, error)) return false;
  }
  const JobOutcome outcome = readJobLog(jobLogPath(logs, job.line));
  // Outputs without any log count as complete; an Unfinished log or a nonzero exit does not.
  return outcome.end == JobOutcome::End::NoLog || outcome.succeeded();
}

std::optional<Slice> parseSlice(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto number = [](const std::string& digits) -> std::optional<int> {
    // At most nine digits, so std::stoi cannot overflow an int. For example, "2/4" gives {2, 4},
    // while "4/4", "0/0", "-1/3" and "1/" give nothing.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoi(digits);
  };
  const std::optional<int> index = number(text.substr(0, slash));
  const std::optional<int> count = number(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *index >= *count) return std::nullopt;
  return Slice{*index, *count};
}

JobResult resultFromLog(const BatchJob& job, const std::string& logs) {
  JobResult result;
  result.job = &job;
  result.outcome = readJobLog(jobLogPath(logs, job.line));
  // Only an exit with status 0 counts as Done; a missing log or one without an end line counts as
  // Failed.
  result.state = result.outcome.succeeded() ? JobResult::State::Done : JobResult::State::Failed;
  return result;
}

void printSummary(std::FILE* out, const std::vector<JobResult>& results, const std::string& logs) {
  size_t done = 0, skipped = 0, failed = 0;
  std::vector<int> notStarted;
  for (const JobResult& result : results) {
    switch (result.state) {
      case JobResult::State::Done:
        ++done;
        break;
      case JobResult::State::Skipped:
        ++skipped;
        break;
      case JobResult::State::Failed:
        ++failed;
        break;
      case JobResult::State::NotStarted:
        notStarted.push_back(result.job->line);
        break;
    }
  }
  // For example, "kex batch: 1 job: 0 done, 1 failed". The skipped, failed and not-started counts
  // appear only when nonzero.
  std::string line = "kex batch: " + std::to_string(results.size()) +
                     (results.size() == 1 ? " job: " : " jobs: ") + std::to_string(done) + " done";
  if (skipped > 0) line += ", " + std::to_string(skipped) + " skipped (outputs exist)";
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  if (!notStarted.empty()) line += ", " + std::to_string(notStarted.size()) + " not started";
  std::fprintf(out, "%s\n", line.c_str());
  for (const JobResult& result : results) {
    if (result.state != JobResult::State::Failed) continue;
    const std::string log = jobLogPath(logs, result.job->line);
    std::string detail =
        "  line " + std::to_string(result.job->line) + " (" + howItEnded(result.outcome) + ")";
    if (!result.outcome.message.empty()) detail += ": " + result.outcome.message;
    std::fprintf(out, "%s \u2014 %s\n", detail.c_str(), log.c_str());
  }
  if (!notStarted.empty()) {
    std::string lines = "  not started: lines ";
    for (size_t k = 0; k < notStarted.size(); ++k)
      lines += (k == 0 ? "" : ", ") + std::to_string(notStarted[k]);
    std::fprintf(out, "%s\n", lines.c_str());
  }
}

int batchStatus(const std::vector<JobResult>& results) {
  for (const JobResult& result : results) {
    // Jobs that were skipped or never started do not change the status.
    if (result.state == JobResult::State::Failed) return kExitFailed;
  }
  return kExitDone;
}

void BatchProgressLine::draw(size_t ended, size_t total, const std::string& counts) {
  if (!show_) return;
  constexpr size_t kBarWidth = 30;
  // The filled width is ended*30/total, rounded down: 10 of 40 ended gives 7 '#' and 23 '.'. A
  // total of 0 draws a full bar. The leading \r redraws over the previous bar on the same line.
  std::string bar(total == 0 ? kBarWidth : ended * kBarWidth / total, '#');
  bar.resize(kBarWidth, '.');
  // ANSI "erase to the end of the line" clears what a longer line left.
  std::fprintf(stderr, "\r[%s] %s\033[K", bar.c_str(), counts.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void BatchProgressLine::erase() {
  // Erases only a line that was actually drawn, so with the bar hidden nothing is written to
  // stderr.
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}
