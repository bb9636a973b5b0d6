#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedProgress.h"
#include "base/Progress.h"

namespace {

// A clock the test moves: each processed frame costs what the loop says.
int64_t gNow = 0;
int64_t testClock() {
  return gNow;
}

// Runs the loop protocol over `frames` frames, each taking `frameCost`
// microseconds of the test's clock; returns the frames after which the loop
// reported, and stops early on a confirmed cancel.
std::vector<int64_t> framesReported(ScriptedProgress& progress, int64_t frames,
                                    int64_t* stoppedAfter = nullptr, int64_t frameCost = 0) {
  ProgressReporter reporter(progress, frames, testClock);
  std::vector<int64_t> reported;
  for (int64_t i = 0; i < frames; ++i) {
    gNow += frameCost;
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

// However long the pass takes, the reports are the same; only the checks for
// cancel between them come with the time, about one an interval.
TEST(ProgressReporter, TimeBetweenReportsAddsChecksButNoReports) {
  const int64_t passTime = 16000000;  // 16 s of the test's clock
  const int64_t intervals = passTime / ProgressReporter::kCheckInterval;
  for (const int64_t frameCost : {1, 50, 20000}) {
    const int64_t frames = passTime / frameCost;
    ScriptedProgress frozen, timed;
    EXPECT_EQ(framesReported(timed, frames, nullptr, frameCost), framesReported(frozen, frames))
        << frameCost;
    EXPECT_EQ(timed.positions, frozen.positions) << frameCost;
    EXPECT_EQ(frozen.checks, 16) << frameCost;
    // A check waits for the first clock read past the interval: up to a read period late.
    EXPECT_GE(timed.checks, static_cast<int>(intervals * 4 / 5)) << frameCost;
    EXPECT_LE(timed.checks, static_cast<int>(intervals + 16)) << frameCost;
  }
}

// A cancel button pressed at a chosen frame, between two reports.
class PressedAt final : public Progress {
 public:
  explicit PressedAt(int64_t frame) : frame_(frame) {}
  void frameDone(int64_t i) { pressed_ = pressed_ || i == frame_; }
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  bool checkCancel() override { return std::exchange(pressed_, false); }
  bool confirm(const std::string&) override { return true; }

 private:
  int64_t frame_;
  bool pressed_ = false;
};

// Runs `frames` frames, frame i costing cost(i) microseconds; returns the frame
// after which the loop stopped, -1 if it ran through.
template <typename Cost>
int64_t stoppedAfter(PressedAt& progress, int64_t frames, Cost cost) {
  ProgressReporter reporter(progress, frames, testClock);
  for (int64_t i = 0; i < frames; ++i) {
    gNow += cost(i);
    progress.frameDone(i);
    if (reporter.cancelledAfter(i)) return i;
  }
  return -1;
}

TEST(ProgressReporter, CancelBetweenReportsIsSeenWithinTheCheckInterval) {
  // 2 µs frames; a sixteenth of the pass is 32 s, the cancel comes 1 s after a report.
  const int64_t frames = 16 * 16000000;
  const int64_t pressed = frames / 16 + 500000;
  PressedAt progress(pressed);
  const int64_t stopped = stoppedAfter(progress, frames, [](int64_t) { return 2; });
  ASSERT_GE(stopped, pressed);
  const int64_t late = (stopped - pressed) * 2;
  EXPECT_LE(late, ProgressReporter::kCheckInterval + 4 * ProgressReporter::kClockReadPeriod);
}

// At settings where one transform takes long, the check follows the transform
// during which the cancel came, before the next one.
TEST(ProgressReporter, CancelIsSeenBeforeTheNextExpensiveTransform) {
  for (const int64_t hop : {1, 64, 4096}) {
    const int64_t frames = 16 * 1024 * hop;
    // Every hop-th frame costs a 300 ms transform, the others 1 µs.
    const int64_t pressed = 300 * hop + hop / 2;
    const int64_t transformAfterPress = 301 * hop - 1;
    PressedAt progress(pressed);
    const int64_t stopped = stoppedAfter(
        progress, frames, [hop](int64_t i) { return (i + 1) % hop == 0 ? 300000 : 1; });
    ASSERT_GE(stopped, pressed) << hop;
    EXPECT_LT(stopped, transformAfterPress + hop) << hop;
  }
}

// Records reports and checks; Cancel is found pressed at the chosen check.
class CancelAtCheck final : public Progress {
 public:
  explicit CancelAtCheck(int check) : check_(check) {}
  void setStatus(const std::string&) override {}
  void setPos(int percent) override { positions.push_back(percent); }
  bool checkCancel() override { return ++checks == check_; }
  bool confirm(const std::string&) override { return true; }

  std::vector<int> positions;
  int checks = 0;

 private:
  int check_;
};

// Frames handed over a block at a time, the clock moving once per block: the
// block call reports, checks and stops exactly where frame-by-frame calls do.
TEST(ProgressReporter, BlockCallsMatchFrameByFrameCalls) {
  struct Case {
    int64_t frames;
    int64_t block;
    int64_t blockCost;  // microseconds of the test's clock per block
    int cancelAtCheck;  // the check that finds cancel pressed; 0 for none
  };
  const Case cases[] = {
      {5, 2, 0, 0},          {16, 3, 100, 0},           {1000, 7, 30, 0},
      {1000, 1, 30, 9},      {100000, 1024, 400, 0},    {100000, 1024, 400, 10},
      {2000000, 1024, 3, 0}, {2000000, 1000, 25000, 5}, {99, 1000, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames in blocks of " << c.block);
    CancelAtCheck single(c.cancelAtCheck), block(c.cancelAtCheck);
    gNow = 0;
    int64_t stoppedSingle = -1;
    {
      ProgressReporter reporter(single, c.frames, testClock);
      for (int64_t start = 0; start < c.frames && stoppedSingle < 0; start += c.block) {
        gNow += c.blockCost;
        const int64_t last = std::min(start + c.block, c.frames) - 1;
        for (int64_t i = start; i <= last; ++i) {
          if (reporter.cancelledAfter(i)) {
            stoppedSingle = i;
            break;
          }
        }
      }
    }
    gNow = 0;
    int64_t stoppedBlock = -1;
    {
      ProgressReporter reporter(block, c.frames, testClock);
      for (int64_t start = 0; start < c.frames && stoppedBlock < 0; start += c.block) {
        gNow += c.blockCost;
        stoppedBlock = reporter.cancelledWithin(start, std::min(start + c.block, c.frames) - 1);
      }
    }
    EXPECT_EQ(block.positions, single.positions);
    EXPECT_EQ(block.checks, single.checks);
    EXPECT_EQ(stoppedBlock, stoppedSingle);
    if (c.cancelAtCheck > 0) {
      EXPECT_GE(stoppedSingle, 0) << "the cancel was never seen";
    }
  }
}

}  // namespace
