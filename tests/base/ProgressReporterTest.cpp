#include <gtest/gtest.h>

#include <vector>

#include "ScriptedProgress.h"
#include "base/Progress.h"

namespace {

// Runs the loop protocol over `frames` frames; returns the frames after which
// the loop reported, and stops early on a confirmed cancel.
std::vector<int64_t> framesReported(ScriptedProgress& progress, int64_t frames,
                                    int64_t* stoppedAfter = nullptr) {
  ProgressReporter reporter(progress, frames);
  std::vector<int64_t> reported;
  for (int64_t i = 0; i < frames; ++i) {
    const size_t before = progress.positions.size();
    const bool cancelled = reporter.cancelledAfter(i);
    if (progress.positions.size() != before) reported.push_back(i);
    if (cancelled) {
      if (stoppedAfter) *stoppedAfter = i;
      break;
    }
  }
  return reported;
}

TEST(ProgressReporter, ReportsAfterFrameOneThenEverySixteenthOfThePass) {
  ScriptedProgress progress;
  const std::vector<int64_t> reported = framesReported(progress, 1600);
  std::vector<int64_t> expected;
  for (int64_t i = 1; i < 1600; i += 100) expected.push_back(i);
  EXPECT_EQ(reported, expected);
  ASSERT_EQ(progress.positions.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(progress.positions[k], static_cast<int>(expected[k] * 100 / 1600)) << k;
  }
  EXPECT_EQ(progress.checks, static_cast<int>(expected.size()));
}

TEST(ProgressReporter, ShortPassReportsEveryFrameFromFrameOne) {
  ScriptedProgress progress;
  EXPECT_EQ(framesReported(progress, 5), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60, 80}));
}

TEST(ProgressReporter, CancelAnsweredYesStopsAtThatReport) {
  ScriptedProgress progress(/*cancelAtReport=*/3, /*answerYes=*/true);
  int64_t stoppedAfter = -1;
  framesReported(progress, 1600, &stoppedAfter);
  EXPECT_EQ(stoppedAfter, 201);
  EXPECT_EQ(progress.questions, std::vector<std::string>{"Are you sure you want to Cancel?"});
}

TEST(ProgressReporter, CancelAnsweredNoContinuesAndAsksOnlyOnce) {
  ScriptedProgress progress(/*cancelAtReport=*/3, /*answerYes=*/false);
  int64_t stoppedAfter = -1;
  const std::vector<int64_t> reported = framesReported(progress, 1600, &stoppedAfter);
  EXPECT_EQ(stoppedAfter, -1);
  EXPECT_EQ(reported.size(), 16u);
  EXPECT_EQ(progress.questions.size(), 1u);
}

}  // namespace
