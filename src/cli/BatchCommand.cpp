/*
 * Implements `kex batch`: it parses the options and then takes one of three paths. With --template
 * it prints a manifest made from the files, checked as a manifest is. With --slurm it hands the
 * checked jobs to a Slurm job array. Otherwise it runs its slice of the jobs as local worker
 * processes, prints a summary and exits with the batch's status. In every path that runs jobs, the
 * whole manifest is read and checked first, and any problem stops everything before a job starts.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "cli/Batch.h"
#include "cli/Commands.h"
#include "cli/Manifest.h"
#include "cli/SlurmBatch.h"
#include "commandline/CommandLine.h"

namespace {

// The upper limit of --jobs.
constexpr int kMaxJobs = 256;
constexpr char kOneManifest[] = "takes one MANIFEST (several files go with --template)";
constexpr char kBadSlice[] = "--slice takes I/N, whole numbers with 0 <= I < N: %s";
constexpr char kNoPlaceholder[] = "--template names none of {}, {name} and {dir}";
constexpr char kTemplateLineBreak[] = "--template: a line break in %s cannot go in a manifest";
constexpr char kTemplateRuns[] = "--template runs nothing: %s goes with a manifest";
constexpr char kTemplateProblem[] = "--template: %s: %s";
constexpr char kSlurmNeedsFile[] = "--slurm needs a manifest file: every task reads it";
constexpr char kNeedsSlurm[] = "%s goes with --slurm";
constexpr char kSlurmSlices[] = "--slurm makes the slices itself: --slice cannot go with it";

// Prints the manifest the template makes of `files`, once it has been checked
// as a manifest is; the status to exit with.
int printTemplate(const CLI::App& app, const std::string& command,
                  const std::vector<std::string>& files) {
  // The template is split as a manifest line is, so quoting in CMD works as it does in a manifest.
  const SplitLine split = splitWords(command);
  if (!split.error.empty()) return usageError(app, "--template: " + split.error);
  if (!hasPlaceholder(split.words)) return usageError(app, kNoPlaceholder);
  std::string manifest;
  for (const std::string& file : files) {
    // Each file is filled into the words and quoted back into a single line, so a file name
    // containing spaces or quotes remains one word.
    const std::string line = quoteWords(fillTemplate(split.words, file));
    // A line break in a file name would split the job across two manifest lines, so it is refused.
    if (line.find('\n') != std::string::npos)
      return usageError(app, formatText(kTemplateLineBreak, quoteWord(file).c_str()));
    manifest += line + "\n";
  }
  // A fault in the command is every line's: told once, for the first file it shows in.
  std::vector<BatchJob> jobs;
  const std::vector<ManifestProblem> problems = checkManifest(manifest, jobs);
  if (!problems.empty()) {
    const ManifestProblem& first = problems.front();
    // Each file makes exactly one line, in order, so line N came from files[N-1]. Only the first
    // problem is reported, since a fault in CMD would repeat on every line.
    return usageError(
        app, formatText(kTemplateProblem, files[first.line - 1].c_str(), first.message.c_str()));
  }
  // Printed only once every line has passed.
  std::fputs(manifest.c_str(), stdout);
  return kExitDone;
}

int runBatchCommand(int argc, char** argv) {
  CLI::App app(
      "Runs many kex commands, each a worker process with a log, several at once, after\n"
      "checking every one of them: a line that cannot run stops the batch before anything\n"
      "starts (exit 2). Jobs that fail do not stop the others (exit 1 at the end).\n"
      "\n"
      "The manifest holds one job per line: a kex command line without `kex`, split into\n"
      "words as a shell splits it ('...' and \"...\" quote, \\ escapes) but with nothing\n"
      "expanded. Blank lines and # comments are skipped. Relative paths are taken from\n"
      "the current folder. Effects and info may run; nothing may read standard input or\n"
      "write standard output, and no two jobs may write the same file. For example:\n"
      "\n"
      "  # jobs.txt\n"
      "  convolve --input in/a.wav --impulse hall.wav --output out/a.wav --normalize\n"
      "  decimate --input 'in/b c.wav' --bits 8 --output 'out/b c.wav'\n"
      "\n"
      "Each job's output goes to DIR/line-N.log, N its line, which ends with\n"
      "`kex batch: exit S` once the job has ended. A job that names no --threads gets\n"
      "--threads 1 (or this command's --threads). SIGINT, SIGTERM and SIGHUP stop the\n"
      "batch: the running jobs end as a cancelled run ends, the rest do not start, and\n"
      "--resume later runs what is left.\n"
      "\n"
      "  kex batch --template 'CMD' FILE...\n"
      "prints a manifest instead: CMD once per FILE, with {} replaced by the file,\n"
      "{name} by its base name without the extension and {dir} by its folder.",
      "kex batch");
  // MANIFEST holds exactly one path, except with --template, where it holds every FILE.
  std::vector<std::string> arguments;
  std::string command, logs, sliceText;
  int jobs = 0, threads = 0;
  bool resume = false, quiet = false;
  app.add_option("MANIFEST", arguments,
                 "the manifest ('-': standard input); with --template, the files")
      ->required();
  auto* jobsOption = app.add_option("--jobs,-j", jobs,
                                    "jobs run at once, 1 to 256 (default: one per core this "
                                    "process may use)")
                         ->check(CLI::Range(1, kMaxJobs))
                         ->option_text("N");
  auto* logsOption =
      app.add_option("--logs", logs,
                     "the folder of the jobs' logs, created when missing (default: MANIFEST.logs "
                     "beside the manifest; kex-batch.logs for standard input)")
          ->option_text("DIR");
  auto* resumeOption =
      app.add_flag("--resume", resume,
                   "skip the jobs whose outputs all exist and whose log, if any, ends with exit 0");
  auto* sliceOption =
      app.add_option(
             "--slice", sliceText,
             "run only the jobs whose index k (from 0, over jobs, not lines) has k mod N = I; "
             "the whole manifest is still checked")
          ->option_text("I/N");
  auto* threadsOption =
      app.add_option("--threads", threads,
                     "--threads given to each job whose line names none, 1 to 256 (default 1)")
          ->check(CLI::Range(1, kMaxThreads))
          ->option_text("N");
  auto* quietOption =
      app.add_flag("--quiet,-q", quiet, "no progress line; the summary only when a job failed");
  std::string slurmArgs;
  int tasks = 0;
  bool noWait = false, slurm = false;
  auto* slurmOption =
      app.add_flag("--slurm", slurm,
                   "submit the batch as one Slurm job array, each task a --slice of it, and wait "
                   "for it (the logs' folder must be on a file system the nodes share)");
  auto* tasksOption =
      app.add_option("--tasks", tasks,
                     "with --slurm: the array's tasks, 1 to 1000 (default: one per CPU of the "
                     "partition, at most one per job to run); without --jobs each task runs as "
                     "many jobs at once as it has CPUs")
          ->check(CLI::Range(1, kMaxSlurmTasks))
          ->option_text("N");
  auto* slurmArgsOption =
      app.add_option("--slurm-args", slurmArgs,
                     "with --slurm: sbatch's own options, split into words as a manifest line is")
          ->option_text("ARGS");
  auto* noWaitOption =
      app.add_flag("--no-wait", noWait, "with --slurm: print the array's job id and exit at once");
  app.add_option("--template", command,
                 "print a manifest: CMD once per FILE, with {} the file, {name} its base name "
                 "without the extension, {dir} its folder")
      ->option_text("CMD");
  // A non-negative status means parsing has already settled the exit, whether through help or a
  // parse error.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  // --template runs nothing, so any option that only affects a run is refused alongside it.
  if (app.count("--template") > 0) {
    for (const CLI::Option* option : {jobsOption, logsOption, resumeOption, sliceOption,
                                      threadsOption, quietOption, slurmOption}) {
      if (option->count() > 0)
        return usageError(app, formatText(kTemplateRuns, option->get_name().c_str()));
    }
    return printTemplate(app, command, arguments);
  }
  if (arguments.size() != 1) return usageError(app, kOneManifest);
  // These options only shape a Slurm submission, so each one requires --slurm.
  for (const CLI::Option* option : {tasksOption, slurmArgsOption, noWaitOption}) {
    if (option->count() > 0 && !slurm)
      return usageError(app, formatText(kNeedsSlurm, option->get_name().c_str()));
  }
  // Slurm gives each task its own --slice, so a user slice would clash with them.
  if (slurm && sliceOption->count() > 0) return usageError(app, kSlurmSlices);
  Slice slice;
  // Without --slice, the default {0, 1} selects every job.
  if (sliceOption->count() > 0) {
    const std::optional<Slice> parsed = parseSlice(sliceText);
    if (!parsed) return usageError(app, formatText(kBadSlice, sliceText.c_str()));
    slice = *parsed;
  }

  const std::string& manifest = arguments.front();
  SplitLine slurmWords;
  if (slurm) {
    // Every array task reads the manifest itself, so standard input cannot serve.
    if (manifest == "-") return usageError(app, kSlurmNeedsFile);
    slurmWords = splitWords(slurmArgs);
    if (!slurmWords.error.empty()) return usageError(app, "--slurm-args: " + slurmWords.error);
  }
  std::string error;
  const std::string text = readManifest(manifest, error);
  // An unreadable manifest exits with kExitFailed, not the usage status.
  if (!error.empty()) {
    std::fprintf(stderr, "kex batch: %s\n", error.c_str());
    return kExitFailed;
  }
  std::vector<BatchJob> all;
  const std::vector<ManifestProblem> problems = checkManifest(text, all);
  if (!problems.empty()) {
    // Every problem is printed, not just the first, so the whole manifest can be corrected in one
    // pass.
    for (const ManifestProblem& problem : problems)
      std::fprintf(stderr, "%s\n", problemText(manifest, problem).c_str());
    return kExitUsage;
  }

  if (slurm) {
    SlurmSettings array;
    array.manifest = manifest;
    array.logs = logsOption->count() > 0 ? logs : defaultLogsFolder(manifest);
    array.tasks = tasks;
    array.slurmArgs = slurmWords.words;
    array.wait = !noWait;
    // 0 means --jobs was not given, and each task then runs as many jobs as it has CPUs.
    array.jobs = jobsOption->count() > 0 ? jobs : 0;
    array.threads = threads;
    array.resume = resume;
    array.quiet = quiet;
    return runSlurmBatch(all, array);
  }

  std::vector<const BatchJob*> mine;
  // The slice counts jobs, not manifest lines: with N = 2, the jobs at indices 0, 2, 4 and so on
  // go to slice 0, whatever lines they sit on.
  for (size_t k = 0; k < all.size(); ++k) {
    if (slice.has(k)) mine.push_back(&all[k]);
  }
  BatchSettings settings;
  settings.logs = logsOption->count() > 0 ? logs : defaultLogsFolder(manifest);
  // With no --jobs, the default is one worker per core this process may use.
  settings.workers = jobsOption->count() > 0 ? jobs : usableCores();
  settings.threads = threads;
  settings.resume = resume;
  settings.quiet = quiet;
  std::vector<JobResult> results;
  const int signal = runBatch(mine, settings, results, error);
  // A negative result means the logs' folder could not be made, and `error` says why.
  if (signal < 0) {
    std::fprintf(stderr, "kex batch: %s\n", error.c_str());
    return kExitFailed;
  }
  // A stopping signal outranks job failures, for example SIGINT (2) exits with kExitSignalBase +
  // 2.
  const int status = signal != 0 ? kExitSignalBase + signal : batchStatus(results);
  // --quiet hides the summary only when the batch exited with kExitDone.
  if (!quiet || status != kExitDone) printSummary(stderr, results, settings.logs);
  return status;
}

}  // namespace

// The name, the one-line help and the entry point under which `kex batch` is dispatched.
const Command kBatchCommand = {"batch", "run many kex commands from a manifest, several at once",
                               runBatchCommand};
