#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// `kex batch`: a manifest of kex command lines, checked as a whole, then run
// as worker processes with a log each. The pieces a cluster run reuses.

// One job: a manifest line that holds a command.
struct BatchJob {
  int line = 0;                      // its line in the manifest, from 1
  std::vector<std::string> words;    // the command line without "kex"
  std::vector<std::string> outputs;  // the files it writes, as the line names them
  bool takesThreads = false;         // an effect's command, which takes --threads
};

// A line that cannot run, and why.
struct ManifestProblem {
  int line = 0;
  std::string message;
};

// The manifest's text; "-" reads standard input. Empty with `error` set when
// it cannot be read.
std::string readManifest(const std::string& path, std::string& error);

// Splits every line and checks it with its command's own parser and checks,
// opening no file: jobs in line order, and every malformed line (an unknown
// command, one that cannot run in a batch, a usage error, standard input or
// output, an output another job writes too). Runs no job.
std::vector<ManifestProblem> checkManifest(const std::string& text, std::vector<BatchJob>& jobs);

// The one line a batch redraws on a terminal while it runs: a bar of the jobs
// ended, then `counts`. Erased when it goes, so the summary starts clean.
class BatchProgressLine {
 public:
  explicit BatchProgressLine(bool show) : show_(show) {}
  ~BatchProgressLine() { erase(); }
  BatchProgressLine(const BatchProgressLine&) = delete;
  BatchProgressLine& operator=(const BatchProgressLine&) = delete;
  void draw(size_t ended, size_t total, const std::string& counts);
  void erase();

 private:
  bool show_;
  bool drawn_ = false;
};

// How a batch reports a problem: "kex batch: MANIFEST:LINE: MESSAGE".
std::string problemText(const std::string& manifest, const ManifestProblem& problem);

// The logs' folder when none is given: MANIFEST.logs beside the manifest,
// kex-batch.logs in the current folder for standard input.
std::string defaultLogsFolder(const std::string& manifest);
// DIR/line-N.log, the log of the job on line N.
std::string jobLogPath(const std::string& logs, int line);

// The first and last lines of a log: the command as run, and how it ended.
inline constexpr char kLogExitLine[] = "kex batch: exit %d";
inline constexpr char kLogSignalLine[] = "kex batch: signal %s";

// What a job's log says.
struct JobOutcome {
  enum class End { NoLog, Unfinished, Exited, Signalled };
  End end = End::NoLog;
  int status = 0;       // the exit status, or the signal's number
  std::string message;  // the last non-empty line the job wrote
  bool succeeded() const { return end == End::Exited && status == 0; }
};
JobOutcome readJobLog(const std::string& logPath);

// --resume's test: the job names an output, every output exists, and its
// log, if there is one, ends with exit 0.
bool jobComplete(const BatchJob& job, const std::string& logs);

// --slice I/N: the jobs (counted from 0, in manifest order) whose index is I mod N.
struct Slice {
  int index = 0;
  int count = 1;
  bool has(size_t job) const { return static_cast<int>(job % static_cast<size_t>(count)) == index; }
};
// "I/N" with 0 <= I < N; nothing when the text is anything else.
std::optional<Slice> parseSlice(const std::string& text);

// Where each job of a run stands at its end.
struct JobResult {
  enum class State { Done, Skipped, Failed, NotStarted };
  const BatchJob* job = nullptr;
  State state = State::NotStarted;
  JobOutcome outcome;  // read from the log; for a failed job, why
};
// A job that ran, judged by its log.
JobResult resultFromLog(const BatchJob& job, const std::string& logs);

// "kex batch: 40 jobs: 37 done, 2 skipped (outputs exist), 1 failed", a line
// per failed job with its last message and its log, and the lines never
// started.
void printSummary(std::FILE* out, const std::vector<JobResult>& results, const std::string& logs);

// The batch's exit status for these results: 1 when any failed, else 0.
int batchStatus(const std::vector<JobResult>& results);

struct BatchSettings {
  std::string logs;  // the logs' folder, created when missing
  int workers = 1;   // jobs at once
  int threads = 0;   // --threads given to the jobs that name none; 0: 1
  bool resume = false;
  bool quiet = false;
};
// Runs `jobs` (those of this slice), each a child process of this program
// with a log, `settings.workers` at once. SIGINT, SIGTERM and SIGHUP stop
// starting jobs and reach the running ones once. Fills `results`, one per
// job, and returns the signal that stopped the run (0 for none), or -1 when
// the logs' folder cannot be made (`error` says why).
int runBatch(const std::vector<const BatchJob*>& jobs, const BatchSettings& settings,
             std::vector<JobResult>& results, std::string& error);
