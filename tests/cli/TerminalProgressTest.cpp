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
}

TEST(TerminalProgress, FurtherCtrlCWhileStoppingIsIgnored) {
  TerminalProgress progress(/*quiet=*/true);
  std::raise(SIGINT);
  ASSERT_TRUE(progress.checkCancel());
  ASSERT_TRUE(progress.confirm("Are you sure you want to Cancel?"));
  std::raise(SIGINT);
  EXPECT_FALSE(progress.checkCancel()) << "the run is finishing its output";
}

TEST(TerminalProgress, RestoresTheDefaultInterruptHandlerWhenDone) {
  { TerminalProgress progress(/*quiet=*/true); }
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
