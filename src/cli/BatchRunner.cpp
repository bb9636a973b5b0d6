#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/BaseError.h"
#include "base/Threads.h"
#include "cli/Batch.h"
#include "cli/Manifest.h"
#include "commandline/CommandLine.h"
#include "commandline/StandardStreams.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kCannotMakeLogs[] = "cannot create the logs' folder %s: %s";
constexpr char kCannotWriteLog[] = "kex batch: cannot write %s: %s";
constexpr char kCannotStart[] = "kex batch: cannot start the job: %s\n";
// The status of a child whose exec failed, as a shell gives it.
constexpr int kExecFailed = 127;

// Written by the handlers: the first stop signal, and a byte down the pipe
// that wakes the loop for it or for a child's end.
volatile std::sig_atomic_t gStop = 0;
int gWake[2] = {-1, -1};

extern "C" void onSignal(int signal) {
  const int saved = errno;
  if (signal != SIGCHLD && gStop == 0) gStop = signal;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(gWake[1], &byte, 1);
  errno = saved;
}

// The batch's signal handlers, in place while it lives; a stop signal that
// was ignored when kex started stays ignored (and so it is in the jobs).
class SignalHandlers {
 public:
  SignalHandlers() {
    gStop = 0;
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t k = 0; k < std::size(kStopSignals); ++k) {
      ::sigaction(kStopSignals[k], nullptr, &previous_[k]);
      if (previous_[k].sa_handler != SIG_IGN) ::sigaction(kStopSignals[k], &action, nullptr);
    }
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &action, &previousChild_);
  }
  ~SignalHandlers() {
    for (size_t k = 0; k < std::size(kStopSignals); ++k)
      ::sigaction(kStopSignals[k], &previous_[k], nullptr);
    ::sigaction(SIGCHLD, &previousChild_, nullptr);
    for (int& end : gWake) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  // Waits until a handler ran or `milliseconds` passed (-1: no limit).
  static void wait(int milliseconds) {
    pollfd ready{gWake[0], POLLIN, 0};
    ::poll(&ready, 1, milliseconds);
    char bytes[64];
    while (::read(gWake[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  struct sigaction previous_[std::size(kStopSignals)]{};
  struct sigaction previousChild_ {};
};

struct Running {
  size_t index;  // in the batch's jobs
  int log;       // the log's descriptor, which the end line goes to
  Clock::time_point start;
};

// The end line, on a line of its own even when the job's last line had no newline.
void writeEndLine(int log, int waitStatus) {
  std::string text;
  const off_t size = ::lseek(log, 0, SEEK_END);
  char last = '\n';
  if (size > 0 && ::pread(log, &last, 1, size - 1) == 1 && last != '\n') text += '\n';
  if (WIFSIGNALED(waitStatus)) {
    const char* name = ::sigabbrev_np(WTERMSIG(waitStatus));
    text += formatText(
        kLogSignalLine,
        (std::string("SIG") + (name ? name : std::to_string(WTERMSIG(waitStatus)))).c_str());
  } else {
    text += formatText(kLogExitLine, WEXITSTATUS(waitStatus));
  }
  writeAll(log, text + "\n");
}

// The words a job runs with: its own, and --threads when it names none.
std::vector<std::string> jobArguments(const BatchJob& job, int threads) {
  std::vector<std::string> words = job.words;
  if (!job.takesThreads) return words;
  for (const std::string& word : job.words) {
    if (word == "--threads" || word.rfind("--threads=", 0) == 0) return words;
  }
  words.push_back("--threads");
  words.push_back(std::to_string(threads > 0 ? threads : 1));
  return words;
}

// Starts `job` with its log; the child's pid, or -1 (the log says why when it can).
pid_t startJob(const BatchJob& job, const BatchSettings& settings, int& log) {
  const std::string path = jobLogPath(settings.logs, job.line);
  log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  std::vector<std::string> words = jobArguments(job, settings.threads);
  words.insert(words.begin(), "kex");
  if (!writeAll(log, quoteWords(words) + "\n")) return -1;
  // A template's out/{name}.wav names a folder that may not exist yet; a
  // folder that cannot be made is reported by the job itself when it opens
  // its output.
  for (const std::string& output : job.outputs) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  std::fflush(stderr);
  // A signal sent between fork and exec must not reach the batch's handler in
  // the child: held until the child has put the default actions back.
  sigset_t held, previous;
  sigemptyset(&held);
  for (const int signal : kStopSignals) sigaddset(&held, signal);
  sigaddset(&held, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &held, &previous);
  const pid_t child = ::fork();
  if (child == 0) {
    // Its own process group, so that a terminal's Ctrl-C reaches it through
    // the batch only; and it goes when the batch goes.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(kExitSignalBase + SIGTERM);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
      struct sigaction current {};
      ::sigaction(signal, nullptr, &current);
      if (current.sa_handler == onSignal) ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execv("/proc/self/exe", argv.data());
    ::dprintf(STDERR_FILENO, kCannotStart, std::strerror(errno));
    ::_exit(kExecFailed);
  }
  const int forkError = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (null >= 0) ::close(null);
  if (child < 0) {
    ::dprintf(log, kCannotStart, std::strerror(forkError));
    return -1;
  }
  ::setpgid(child, child);  // also here: the child may not have run yet
  return child;
}

std::string clockText(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  if (total >= 3600)
    return formatText("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return formatText("%ld:%02ld", total / 60, total % 60);
}

// The progress line on a terminal: a bar, the counts and the time left.
class BatchProgress {
 public:
  BatchProgress(bool show, size_t total, int workers)
      : line_(show), total_(total), workers_(workers) {}

  void ended(bool succeeded, double seconds) {
    (succeeded ? done_ : failed_)++;
    seconds_ += seconds;
  }
  void draw(size_t running) {
    const size_t ended = done_ + failed_;
    std::string left = "--:--";
    if (ended > 0) {
      const double mean = seconds_ / static_cast<double>(ended);
      left = clockText(mean * static_cast<double>(total_ - ended) / workers_);
    }
    line_.draw(ended, total_,
               formatText("%zu/%zu done, %zu failed, %zu running, %s left", done_, total_, failed_,
                          running, left.c_str()));
  }
  void erase() { line_.erase(); }

 private:
  BatchProgressLine line_;
  size_t total_;
  int workers_;
  size_t done_ = 0, failed_ = 0;
  double seconds_ = 0;
};

// How often the bar's time left is brought up to date.
constexpr int kRedrawMilliseconds = 500;

}  // namespace

int runBatch(const std::vector<const BatchJob*>& jobs, const BatchSettings& settings,
             std::vector<JobResult>& results, std::string& error) {
  results.assign(jobs.size(), JobResult{});
  std::vector<size_t> queue;
  for (size_t k = 0; k < jobs.size(); ++k) {
    results[k].job = jobs[k];
    if (settings.resume && jobComplete(*jobs[k], settings.logs)) {
      results[k].state = JobResult::State::Skipped;
    } else {
      queue.push_back(k);
    }
  }
  std::error_code made;
  std::filesystem::create_directories(settings.logs, made);
  if (made || !std::filesystem::is_directory(settings.logs)) {
    error = formatText(kCannotMakeLogs, settings.logs.c_str(),
                       (made ? made.message() : std::strerror(ENOTDIR)).c_str());
    return -1;
  }

  const SignalHandlers handlers;
  BatchProgress progress(!settings.quiet && ::isatty(STDERR_FILENO), queue.size(),
                         settings.workers);
  std::map<pid_t, Running> running;
  size_t next = 0;
  bool forwarded = false;
  for (;;) {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      const auto found = running.find(pid);
      if (found == running.end()) continue;
      const Running& ended = found->second;
      writeEndLine(ended.log, status);
      ::close(ended.log);
      results[ended.index] = resultFromLog(*jobs[ended.index], settings.logs);
      const std::chrono::duration<double> took = Clock::now() - ended.start;
      progress.ended(results[ended.index].state == JobResult::State::Done, took.count());
      running.erase(found);
    }
    const int stop = gStop;
    if (stop != 0 && !forwarded) {
      for (const auto& [pid, job] : running) ::kill(pid, stop);
      forwarded = true;
    }
    while (stop == 0 && next < queue.size() &&
           running.size() < static_cast<size_t>(settings.workers)) {
      const size_t index = queue[next++];
      int log = -1;
      const pid_t pid = startJob(*jobs[index], settings, log);
      if (pid > 0) {
        running[pid] = {index, log, Clock::now()};
        continue;
      }
      if (log < 0) {
        progress.erase();
        std::fprintf(stderr, kCannotWriteLog, jobLogPath(settings.logs, jobs[index]->line).c_str(),
                     std::strerror(errno));
        std::fputc('\n', stderr);
      } else {
        ::close(log);
      }
      results[index] = resultFromLog(*jobs[index], settings.logs);
      results[index].state = JobResult::State::Failed;
      progress.ended(false, 0);
    }
    if (running.empty() && (stop != 0 || next == queue.size())) break;
    progress.draw(running.size());
    SignalHandlers::wait(kRedrawMilliseconds);
  }
  progress.erase();
  return gStop;
}
