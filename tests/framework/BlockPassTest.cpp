#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ScriptedProgress.h"
#include "framework/BlockPass.h"

namespace {

// A clock that stands still: every check between reports falls within the
// check interval, so only the reports themselves can cancel.
int64_t stoppedClock() {
  return 0;
}

// The frame after which a frame-by-frame loop stops, or -1.
int64_t frameByFrameStop(ScriptedProgress& progress, int64_t total) {
  ProgressReporter reporter(progress, total, stoppedClock);
  for (int64_t i = 0; i < total; ++i) {
    if (reporter.cancelledAfter(i)) return i;
  }
  return -1;
}

struct PassCase {
  int64_t total;
  int blockFrames;
  int cancelAtReport;  // 0: never
};

// Blocks that divide the pass and blocks that do not, passes shorter than a
// block and shorter than the sixteen reports, cancels in the first block, in a
// later one and at the last report.
const PassCase kPassCases[] = {
    {100000, 16384, 0}, {100000, 16384, 1}, {100000, 16384, 9}, {100000, 16384, 17},
    {65536, 16384, 5},  {10, 16384, 4},     {5000, 7, 12},      {1, 3, 1},
};

// The block pass keeps exactly the frames of a frame-by-frame loop, makes the
// same reports, and reads, computes and keeps each block once, in order, never
// reading a block over one not yet computed or kept.
TEST(BlockPass, KeepsTheFramesAFrameByFrameLoopWouldHaveFinished) {
  for (const PassCase& c : kPassCases) {
    ScriptedProgress reference(c.cancelAtReport);
    const int64_t stop = frameByFrameStop(reference, c.total);

    ScriptedProgress progress(c.cancelAtReport);
    ProgressReporter reporter(progress, c.total, stoppedClock);
    // What each slot holds: the first frame of the block read into it.
    int64_t slotHolds[2] = {-1, -1};
    int64_t read = 0;
    int64_t computed = 0;
    int64_t kept = 0;
    const bool cancelled = runBlockPass(
        reporter, c.total, c.blockFrames,
        [&](int64_t first, int count, int slot) {
          EXPECT_EQ(first, read);
          EXPECT_GT(count, 0);
          EXPECT_LE(count, c.blockFrames);
          read += count;
          slotHolds[slot] = first;
        },
        [&](int64_t first, int count, int slot, const std::function<void()>& alongside) {
          EXPECT_EQ(first, computed);
          EXPECT_EQ(slotHolds[slot], first) << "computes a block it has not read";
          EXPECT_EQ(read, first + count) << "reads ahead before computing";
          computed += count;
          alongside();
        },
        [&](int64_t first, int count, int slot) {
          EXPECT_EQ(first, kept);
          EXPECT_EQ(slotHolds[slot], first) << "keeps a slot read over";
          kept += count;
        });
    const auto where = testing::Message() << c.total << " frames, blocks of " << c.blockFrames
                                          << ", cancel at report " << c.cancelAtReport;
    EXPECT_EQ(cancelled, stop >= 0) << where;
    EXPECT_EQ(kept, stop >= 0 ? stop + 1 : c.total) << where;
    // Only the block holding the cancel is computed beyond it.
    const int64_t blocksComputed = stop >= 0 ? stop / c.blockFrames + 1 : c.total;
    EXPECT_EQ(computed, std::min(c.total, blocksComputed * c.blockFrames)) << where;
    EXPECT_EQ(progress.positions, reference.positions) << where;
    EXPECT_EQ(progress.questions, reference.questions) << where;
  }
}

TEST(BlockPass, BlockOffsetPlacesAFrameWithinABlock) {
  struct Case {
    int64_t from, first;
    int count, offset;
  };
  const Case cases[] = {
      {0, 0, 100, 0},      // the first frame of the first block
      {102, 0, 100, 100},  // after the block: none of it
      {102, 100, 100, 2},  // inside
      {102, 200, 50, 0},   // before the block: all of it
      {150, 100, 50, 50},  // just past its end
  };
  for (const Case& c : cases)
    EXPECT_EQ(blockOffset(c.from, c.first, c.count), c.offset) << c.from << " in " << c.first;
}

TEST(BlockPass, BlocksHoldAFewSpectraOfLongHopsWithinBounds) {
  EXPECT_EQ(passBlockFrames(0), kPassBlockFrames);
  EXPECT_EQ(passBlockFrames(102), kPassBlockFrames);
  EXPECT_EQ(passBlockFrames(13107), 4 * 13107);
  EXPECT_EQ(passBlockFrames(1 << 30), kLongestPassBlock);
}

}  // namespace
