#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "commandline/TerminalProgress.h"

extern char** environ;

namespace {

TEST(TerminalProgress, CtrlCAsksToCancelAndTheQuestionIsAnsweredYes) {
  TerminalProgress progress(/*quiet=*/true);
  EXPECT_FALSE(progress.checkCancel());
  std::raise(SIGINT);
  EXPECT_TRUE(progress.checkCancel());
  EXPECT_FALSE(progress.checkCancel()) << "the request is consumed";
  EXPECT_FALSE(progress.cancelled());
  EXPECT_TRUE(progress.confirm("Are you sure you want to Cancel?"));
  EXPECT_TRUE(progress.cancelled());
  EXPECT_EQ(progress.stopSignal(), SIGINT);
}

TEST(TerminalProgress, TermAndHangupStopAsCtrlCDoesAndTheFirstSignalCounts) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    TerminalProgress progress(/*quiet=*/true);
    EXPECT_EQ(progress.stopSignal(), 0);
    std::raise(signal);
    std::raise(SIGINT);
    EXPECT_TRUE(progress.checkCancel()) << signal;
    EXPECT_TRUE(progress.confirm("Are you sure you want to Cancel?"));
    EXPECT_EQ(progress.stopSignal(), signal);
  }
}

TEST(TerminalProgress, FurtherSignalsWhileStoppingAreIgnored) {
  TerminalProgress progress(/*quiet=*/true);
  std::raise(SIGINT);
  ASSERT_TRUE(progress.checkCancel());
  ASSERT_TRUE(progress.confirm("Are you sure you want to Cancel?"));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::raise(signal);
    EXPECT_FALSE(progress.checkCancel()) << "the run is finishing its output: " << signal;
  }
  EXPECT_EQ(progress.stopSignal(), SIGINT);
}

extern "C" void previousHandler(int) {}

// The handlers before it come back, and a signal ignored before (nohup) stays ignored.
TEST(TerminalProgress, PutsThePreviousHandlersBackAndLeavesIgnoredSignalsIgnored) {
  struct sigaction own {};
  own.sa_handler = previousHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved[3]{};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &saved[0]), 0);
  ASSERT_EQ(sigaction(SIGTERM, &own, &saved[1]), 0);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved[2]), 0);
  {
    TerminalProgress progress(/*quiet=*/true);
    std::raise(SIGHUP);
    EXPECT_FALSE(progress.checkCancel());
    EXPECT_EQ(progress.stopSignal(), 0);
  }
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, saved[0].sa_handler);
  ASSERT_EQ(sigaction(SIGTERM, &saved[1], &current), 0);
  EXPECT_EQ(current.sa_handler, previousHandler);
  ASSERT_EQ(sigaction(SIGHUP, &saved[2], &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

// A pseudo-terminal in raw mode (no "\n" to "\r\n"), its master end non-blocking.
struct Terminal {
  Terminal() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
  }
  ~Terminal() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // What was written to the slave end: until every slave end is closed, or,
  // on a non-blocking master, what is there now.
  std::string drain() const {
    std::string text;
    char block[4096];
    for (;;) {
      const ssize_t got = ::read(master, block, sizeof block);
      if (got > 0) {
        text.append(block, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return text;  // EIO once the slave ends are closed; EAGAIN when non-blocking
    }
  }
  int master = -1;
  int slave = -1;
};

// The bar as it is drawn: carriage return, status, 30 cells, percentage, erase to the end.
std::string frame(const std::string& status, int percent) {
  const int filled = percent * 30 / 100;
  char pct[8];
  std::snprintf(pct, sizeof pct, "%3d%%", percent);
  return "\r" + status + " [" + std::string(filled, '#') + std::string(30 - filled, '.') + "] " +
         pct + "\033[K";
}
const std::string kErase = "\r\033[K";

// What TerminalProgress writes on a terminal, with stderr moved onto one for the test.
std::string onTerminal(const std::function<void(TerminalProgress&)>& use) {
  Terminal terminal;
  EXPECT_GE(terminal.master, 0);
  const int saved = ::dup(STDERR_FILENO);
  std::fflush(stderr);
  ::dup2(terminal.slave, STDERR_FILENO);
  {
    TerminalProgress progress(/*quiet=*/false);
    use(progress);
  }
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::fcntl(terminal.master, F_SETFL, O_NONBLOCK);
  return terminal.drain();
}

// Every pass is shown at 100 % before the next one takes the line, a notice
// takes a line of its own above the bar, and the finished run erases the bar.
TEST(TerminalProgressBar, EachPassEndsAtAHundredAndTheFinishedBarIsErased) {
  const std::string written = onTerminal([](TerminalProgress& progress) {
    progress.setStatus("Reading");
    progress.setPos(40);
    progress.setStatus("Writing a longer status");
    progress.setPos(70);
    progress.notice("converted");
    progress.setPos(130);  // past the end: shown as 100
    progress.setStatus("Short");
    progress.finish();
  });
  const std::string expected =
      frame("Reading", 0) + frame("Reading", 40) + frame("Reading", 100) +
      frame("Writing a longer status", 0) + frame("Writing a longer status", 70) + kErase +
      "kex: converted\n" + frame("Writing a longer status", 70) +
      frame("Writing a longer status", 100) + frame("Short", 0) + frame("Short", 100) + kErase;
  EXPECT_EQ(written, expected);
}

// A cancelled pass is not completed: its message goes above the bar, and the
// run's end (endLine, as runEffect calls it) erases the bar where it stopped.
TEST(TerminalProgressBar, ACancelledPassStopsWhereItWasAndIsErased) {
  const std::string written = onTerminal([](TerminalProgress& progress) {
    progress.setStatus("Working");
    progress.setPos(25);
    progress.confirm(kConfirmCancel);
    progress.setStatus("Normalizing");
    progress.setPos(50);
    progress.endLine();
  });
  const std::string expected = frame("Working", 0) + frame("Working", 25) + kErase +
                               "Cancelled: finishing the output with what was computed.\n" +
                               frame("Working", 25) + frame("Normalizing", 0) +
                               frame("Normalizing", 50) + kErase;
  EXPECT_EQ(written, expected);
}

// kex itself on a terminal: a normalizing run (two passes) shows each pass at
// 100 %, prints nothing but the bar, and ends by erasing it.
TEST(TerminalProgressBar, AFinishedRunLeavesTheTerminalClean) {
  TempDir dir;
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), out = dir.file("out.wav");
  writeSound(a, 2, 44100, 16, noise(2 * 200000, 1, 0.5f));
  writeSound(b, 2, 44100, 16, noise(2 * 200000, 2, 0.5f));
  Terminal terminal;
  ASSERT_GE(terminal.master, 0);
  std::vector<std::string> words = {KEX_BINARY, "ringmod", "--input1", a,
                                    "--input2", b,         "--output", out};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, terminal.slave, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, KEX_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(terminal.slave);
  terminal.slave = -1;
  const std::string written = terminal.drain();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(written.find('\n'), std::string::npos) << "no line was left: " << written;
  ASSERT_GE(written.size(), kErase.size());
  EXPECT_EQ(written.substr(written.size() - kErase.size()), kErase) << "ends erasing the bar";
  // The passes in the order shown, each with the last percentage it showed.
  std::vector<std::pair<std::string, std::string>> passes;
  size_t at = 0;
  while ((at = written.find('\r', at)) != std::string::npos) {
    const size_t bracket = written.find(" [", at);
    const size_t end = written.find("\033[K", at);
    if (bracket != std::string::npos && end != std::string::npos && bracket < end) {
      const std::string status = written.substr(at + 1, bracket - at - 1);
      const std::string percent = written.substr(end - 4, 4);
      if (passes.empty() || passes.back().first != status) passes.emplace_back(status, "");
      passes.back().second = percent;
    }
    ++at;
  }
  ASSERT_EQ(passes.size(), 2u) << written;
  for (const auto& [pass, last] : passes) EXPECT_EQ(last, "100%") << pass;
}

}  // namespace
