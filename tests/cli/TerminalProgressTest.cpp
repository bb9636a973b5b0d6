#include <gtest/gtest.h>

#include <csignal>

#include "commandline/TerminalProgress.h"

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

}  // namespace
