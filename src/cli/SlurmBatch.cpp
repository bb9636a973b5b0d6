#include "cli/SlurmBatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/BaseError.h"
#include "cli/Manifest.h"
#include "commandline/CommandLine.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCannotMakeLogs[] = "kex batch: cannot make the logs' folder %s: %s\n";
constexpr char kCannotWriteScript[] = "kex batch: cannot write %s: %s\n";
constexpr char kCannotRun[] = "kex batch: cannot run %s: %s\n";
constexpr char kSbatchFailed[] = "kex batch: sbatch failed (%s); nothing was submitted\n";
constexpr char kNoJobId[] = "kex batch: sbatch printed no job id: %s\n";
constexpr char kSubmitted[] = "kex batch: job array %s, %d task%s, logs in %s\n";
constexpr char kCancelling[] = "kex batch: cancelling job array %s\n";
constexpr char kQueueLost[] =
    "kex batch: cannot follow job array %s (%s); its logs in %s tell how it ends\n";
constexpr char kScriptName[] = "slurm-array.sh";
constexpr char kTaskOutput[] = "slurm-%A_%a.out";

// Waiting: the logs are read this often, the queue at most this often and at
// least this seldom (a cluster's controller is shared; the logs say when to look).
constexpr auto kLogInterval = std::chrono::milliseconds(500);
constexpr auto kQueueIntervalMax = std::chrono::seconds(5);
// The queue may fail to answer for a while (a controller restarting) before
// waiting gives up.
constexpr auto kQueueSilenceLimit = std::chrono::minutes(2);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t gStop = 0;
void onStop(int signal) {
  if (gStop == 0) gStop = signal;
}

// Catches the stop signals while it lives; one ignored when kex started (nohup)
// stays ignored.
class StopSignals {
 public:
  StopSignals() {
    gStop = 0;
    for (size_t k = 0; k < std::size(kStopSignals); ++k) {
      struct sigaction action {};
      action.sa_handler = onStop;
      sigemptyset(&action.sa_mask);
      ::sigaction(kStopSignals[k], nullptr, &previous_[k]);
      if (previous_[k].sa_handler != SIG_IGN) ::sigaction(kStopSignals[k], &action, nullptr);
    }
  }
  ~StopSignals() {
    for (size_t k = 0; k < std::size(kStopSignals); ++k)
      ::sigaction(kStopSignals[k], &previous_[k], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_[std::size(kStopSignals)]{};
};

// What a finished client program (sbatch, squeue, scancel) said.
struct Ran {
  int startError = 0;  // errno when it could not be started
  int status = -1;     // its exit status; -1 when a signal ended it
  std::string out, err;
  bool succeeded() const { return startError == 0 && status == 0; }
};

// Runs `words` (found on the PATH) to its end, its output and errors read
// apart. It gets a process group of its own: a terminal's Ctrl-C is the
// batch's to handle, not the client's.
Ran runClient(const std::vector<std::string>& words) {
  Ran ran;
  int outPipe[2], errPipe[2], execPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return ran.startError = errno, ran;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ran.startError = errno;
    ::close(outPipe[0]), ::close(outPipe[1]);
    return ran;
  }
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    ran.startError = errno;
    for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    return ran;
  }
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(execPipe[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(execPipe[1]);
  if (child < 0) {
    ran.startError = forkError;
    for (const int fd : {outPipe[0], errPipe[0], execPipe[0]}) ::close(fd);
    return ran;
  }
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&ran.out, &ran.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[k]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (const struct pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int execError = 0;
  while (::read(execPipe[0], &execError, sizeof execError) < 0 && errno == EINTR) {
  }
  ::close(execPipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (execError != 0) {
    ran.startError = execError;
  } else if (WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  }
  return ran;
}

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// What a failed client run says about itself: its message, else how it ended.
std::string failureText(const Ran& ran) {
  if (ran.startError != 0) return std::strerror(ran.startError);
  std::string message = trimmed(ran.err);
  if (message.empty()) message = trimmed(ran.out);
  if (message.empty())
    message = ran.status >= 0 ? "exit " + std::to_string(ran.status) : "ended by a signal";
  return message;
}

// This program's own path, for the tasks to run.
std::string selfPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string("kex") : self.string();
}

// Slurm reads % in a file name as a pattern; %% is a plain %.
std::string slurmLiteral(const std::string& path) {
  std::string out;
  for (const char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A log's identity before the array runs: a task's batch rewrites the log of
// every job it starts, so an unchanged log means the job never started.
struct LogStamp {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  bool operator==(const LogStamp& other) const {
    return exists == other.exists && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};
LogStamp stampOf(const std::string& path) {
  LogStamp stamp;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return stamp;
  stamp.exists = true;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified = status.st_mtim;
  return stamp;
}

// A job's result once the array is gone: judged by its log when this array
// rewrote it and the job ended, else not started.
JobResult resultAfterArray(const BatchJob& job, const std::string& logs, const LogStamp& before) {
  const std::string path = jobLogPath(logs, job.line);
  if (stampOf(path) == before) return JobResult{&job, JobResult::State::NotStarted, {}};
  JobResult result = resultFromLog(job, logs);
  if (result.outcome.end == JobOutcome::End::NoLog ||
      result.outcome.end == JobOutcome::End::Unfinished)
    result.state = JobResult::State::NotStarted;
  return result;
}

// Where the array stands, from `squeue`: gone, or how many tasks run.
struct QueueState {
  bool answered = false;
  bool gone = false;
  int running = 0;
  std::string problem;
};
QueueState queueState(const std::string& id) {
  QueueState state;
  const Ran ran = runClient({"squeue", "--noheader", "--jobs=" + id, "--format=%T"});
  if (!ran.succeeded()) {
    // A job the controller has forgotten is gone too.
    if (ran.startError == 0 && ran.err.find("Invalid job id") != std::string::npos) {
      state.answered = state.gone = true;
      return state;
    }
    state.problem = failureText(ran);
    return state;
  }
  state.answered = true;
  size_t lines = 0, start = 0;
  while (start < ran.out.size()) {
    size_t end = ran.out.find('\n', start);
    if (end == std::string::npos) end = ran.out.size();
    const std::string line = trimmed(ran.out.substr(start, end - start));
    if (!line.empty()) {
      ++lines;
      if (line == "RUNNING" || line == "COMPLETING") ++state.running;
    }
    start = end + 1;
  }
  state.gone = lines == 0;
  return state;
}

// The waiting line on a terminal, built from the logs.
class SlurmProgress {
 public:
  SlurmProgress(bool show, size_t total) : line_(show), total_(total) {}
  void draw(size_t done, size_t failed, int running) {
    line_.draw(done + failed, total_,
               formatText("%zu/%zu done, %zu failed, %d task%s running", done, total_, failed,
                          running, running == 1 ? "" : "s"));
  }
  void erase() { line_.erase(); }

 private:
  BatchProgressLine line_;
  size_t total_;
};

// Sleeps `span`, or less when a stop signal comes and `wake` is set.
void pause(std::chrono::milliseconds span, bool wake) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (!(wake && gStop != 0) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The partition --slurm-args names, if any: --partition=P, --partition P, -p P or -pP.
std::string partitionOf(const std::vector<std::string>& words) {
  for (size_t k = 0; k < words.size(); ++k) {
    const std::string& word = words[k];
    if (word.rfind("--partition=", 0) == 0) return word.substr(12);
    if ((word == "--partition" || word == "-p") && k + 1 < words.size()) return words[k + 1];
    if (word.rfind("-p", 0) == 0 && word.size() > 2 && word[2] != '-') return word.substr(2);
  }
  return "";
}

// One task per CPU of the partition, as `sinfo` counts them, and never more
// tasks than jobs: every task pays Slurm's start-up, so a slice per CPU keeps
// the cluster busy for the least of it. One task per job when sinfo cannot tell.
int defaultTaskCount(size_t jobs, const std::vector<std::string>& slurmArgs) {
  const int most = std::min<int>(static_cast<int>(jobs), kMaxSlurmTasks);
  std::vector<std::string> sinfo = {"sinfo", "--noheader", "--format=%C"};
  if (const std::string partition = partitionOf(slurmArgs); !partition.empty())
    sinfo.push_back("--partition=" + partition);
  const Ran ran = runClient(sinfo);
  // Allocated/idle/other/total, one line per partition shown.
  long cpus = 0;
  std::istringstream lines(ran.out);
  for (std::string line; std::getline(lines, line);) {
    long allocated = 0, idle = 0, other = 0, total = 0;
    if (std::sscanf(line.c_str(), "%ld/%ld/%ld/%ld", &allocated, &idle, &other, &total) == 4)
      cpus += total - other;
  }
  if (!ran.succeeded() || cpus <= 0) return most;
  return static_cast<int>(std::min<long>(most, cpus));
}

}  // namespace

std::string slurmArrayScript(const std::string& kex, const SlurmSettings& settings, int tasks) {
  std::vector<std::string> words = {kex, "batch", settings.manifest, "--logs", settings.logs};
  if (settings.resume) words.push_back("--resume");
  // Without --jobs a task runs as many jobs at once as the CPUs Slurm gave it on
  // its node, which a node without CPU binding does not show in the affinity.
  const std::string jobsWord = settings.jobs > 0 ? std::to_string(settings.jobs) : "";
  if (settings.threads > 0)
    words.insert(words.end(), {"--threads", std::to_string(settings.threads)});
  if (settings.quiet) words.push_back("--quiet");
  return "#!/bin/sh\n"
         "# Written by kex batch --slurm: each task of the array runs its slice of the manifest.\n"
         "exec " +
         quoteWords(words) + " --jobs " +
         (jobsWord.empty() ? std::string("\"${SLURM_CPUS_ON_NODE:-1}\"") : jobsWord) +
         " --slice \"$SLURM_ARRAY_TASK_ID/" + std::to_string(tasks) + "\"\n";
}

int runSlurmBatch(const std::vector<BatchJob>& jobs, const SlurmSettings& given) {
  SlurmSettings settings = given;
  settings.manifest = fs::absolute(settings.manifest).lexically_normal().string();
  settings.logs = fs::absolute(settings.logs).lexically_normal().string();
  while (settings.logs.size() > 1 && settings.logs.back() == '/') settings.logs.pop_back();

  std::vector<JobResult> results(jobs.size());
  std::vector<size_t> toRun;
  for (size_t k = 0; k < jobs.size(); ++k) {
    results[k].job = &jobs[k];
    if (settings.resume && jobComplete(jobs[k], settings.logs)) {
      results[k].state = JobResult::State::Skipped;
    } else {
      toRun.push_back(k);
    }
  }
  if (toRun.empty()) {
    if (!settings.quiet) printSummary(stderr, results, settings.logs);
    return kExitDone;
  }

  std::error_code made;
  fs::create_directories(settings.logs, made);
  if (made || !fs::is_directory(settings.logs)) {
    std::fprintf(stderr, kCannotMakeLogs, settings.logs.c_str(),
                 (made ? made.message() : std::strerror(ENOTDIR)).c_str());
    return kExitFailed;
  }
  const int tasks =
      settings.tasks > 0 ? settings.tasks : defaultTaskCount(toRun.size(), settings.slurmArgs);
  const std::string script = settings.logs + "/" + kScriptName;
  {
    std::ofstream file(script, std::ios::binary | std::ios::trunc);
    file << slurmArrayScript(selfPath(), settings, tasks);
    file.close();
    if (!file) {
      std::fprintf(stderr, kCannotWriteScript, script.c_str(), std::strerror(errno));
      return kExitFailed;
    }
    ::chmod(script.c_str(), 0755);
  }
  std::vector<LogStamp> before(jobs.size());
  for (const size_t k : toRun) before[k] = stampOf(jobLogPath(settings.logs, jobs[k].line));

  std::vector<std::string> sbatch = {"sbatch", "--parsable",
                                     "--array=0-" + std::to_string(tasks - 1),
                                     "--chdir=" + fs::current_path().string(),
                                     "--output=" + slurmLiteral(settings.logs) + "/" + kTaskOutput};
  sbatch.insert(sbatch.end(), settings.slurmArgs.begin(), settings.slurmArgs.end());
  sbatch.push_back(script);
  const Ran submitted = runClient(sbatch);
  if (submitted.startError != 0) {
    std::fprintf(stderr, kCannotRun, "sbatch", std::strerror(submitted.startError));
    return kExitFailed;
  }
  if (submitted.status != 0) {
    std::fputs(submitted.err.c_str(), stderr);
    if (!submitted.err.empty() && submitted.err.back() != '\n') std::fputc('\n', stderr);
    std::fprintf(stderr, kSbatchFailed,
                 submitted.status >= 0 ? ("exit " + std::to_string(submitted.status)).c_str()
                                       : "ended by a signal");
    return kExitFailed;
  }
  // --parsable prints "ID" or "ID;CLUSTER".
  const std::string printed = trimmed(submitted.out);
  const std::string id = printed.substr(0, printed.find(';'));
  if (id.empty() ||
      !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::fprintf(stderr, kNoJobId, printed.c_str());
    return kExitFailed;
  }
  if (!settings.wait) {
    std::printf("%s\n", id.c_str());
    return kExitDone;
  }

  const StopSignals signals;
  if (!settings.quiet)
    std::fprintf(stderr, kSubmitted, id.c_str(), tasks, tasks == 1 ? "" : "s",
                 settings.logs.c_str());
  SlurmProgress progress(!settings.quiet && ::isatty(STDERR_FILENO), toRun.size());
  using Clock = std::chrono::steady_clock;
  auto queueInterval = kLogInterval;
  auto nextQueueLook = Clock::now();
  auto lastAnswer = Clock::now();
  int stoppedBy = 0;
  int running = 0;
  for (;;) {
    if (gStop != 0 && stoppedBy == 0) {
      stoppedBy = gStop;
      progress.erase();
      std::fprintf(stderr, kCancelling, id.c_str());
      const Ran cancelled = runClient({"scancel", id});
      if (!cancelled.succeeded())
        std::fprintf(stderr, "kex batch: scancel: %s\n", failureText(cancelled).c_str());
      nextQueueLook = Clock::now();
    }
    size_t done = 0, failed = 0;
    for (const size_t k : toRun) {
      const JobResult result = resultAfterArray(jobs[k], settings.logs, before[k]);
      if (result.state == JobResult::State::Done) ++done;
      if (result.state == JobResult::State::Failed) ++failed;
    }
    const bool allEnded = done + failed == toRun.size();
    if (allEnded || Clock::now() >= nextQueueLook) {
      const QueueState state = queueState(id);
      if (state.answered) {
        lastAnswer = Clock::now();
        running = state.running;
        if (state.gone) break;
      } else if (Clock::now() - lastAnswer > kQueueSilenceLimit) {
        progress.erase();
        std::fprintf(stderr, kQueueLost, id.c_str(), state.problem.c_str(), settings.logs.c_str());
        return kExitFailed;
      }
      // Looked at more seldom as the wait goes on, up to a few seconds.
      queueInterval = std::min<std::chrono::milliseconds>(queueInterval * 2, kQueueIntervalMax);
      nextQueueLook = Clock::now() + queueInterval;
    }
    if (stoppedBy == 0) progress.draw(done, failed, running);
    pause(kLogInterval, stoppedBy == 0);
  }
  progress.erase();

  for (const size_t k : toRun) results[k] = resultAfterArray(jobs[k], settings.logs, before[k]);
  int status = stoppedBy != 0 ? kExitSignalBase + stoppedBy : batchStatus(results);
  // Jobs a task never ran (a task lost, killed at its time limit) are no success.
  if (status == kExitDone &&
      std::any_of(results.begin(), results.end(), [](const JobResult& result) {
        return result.state == JobResult::State::NotStarted;
      }))
    status = kExitFailed;
  if (!settings.quiet || status != kExitDone) printSummary(stderr, results, settings.logs);
  return status;
}
