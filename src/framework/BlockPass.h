#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/Progress.h"

// Frames a threaded pass reads, computes and writes at once: enough that waking
// the pool once a block costs nothing measurable, few enough that the buffers
// stay small and a cancel is still noticed within a fraction of a second.
inline constexpr int kPassBlockFrames = 16384;
inline constexpr int kLongestPassBlock = 1 << 18;

// The block for frames that form a spectrum every `hop` frames: a few spectra
// per block at least, so that long frames still give the pool work to share.
inline int passBlockFrames(int hop) {
  return static_cast<int>(
      std::clamp<int64_t>(int64_t{4} * hop, kPassBlockFrames, kLongestPassBlock));
}

// Frames 0 ... total - 1 of a pass, block by block, each block's input read
// and the block before it kept while it is computed. Two sets of buffers take
// turns, `slot` 0 and 1:
//   read(first, count, slot) reads a block's input into the slot's buffers;
//   compute(first, count, slot, alongside) computes the block from the slot's
//     input into its output, and calls alongside() exactly once, on any thread,
//     beside its own work (it keeps the previous block from the other slot's
//     output, then reads the next block into the other slot's input);
//   keep(first, count, slot) takes the first `count` output frames of the
//     block in the slot, blocks in order.
// Once a block is computed its progress reports and cancel checks are made as
// for its frames one by one; a cancel keeps the frames up to the one after
// which the user cancelled, which a frame-by-frame loop would have finished.
// Returns true when the user cancelled.
template <class Read, class Compute, class Keep>
bool runBlockPass(ProgressReporter& reporter, int64_t total, int blockFrames, Read&& read,
                  Compute&& compute, Keep&& keep) {
  const auto lengthAt = [&](int64_t first) {
    return static_cast<int>(std::min<int64_t>(blockFrames, total - first));
  };
  if (total <= 0) return false;
  read(0, lengthAt(0), 0);
  int64_t heldFirst = 0;  // a computed block not yet kept
  int heldCount = 0;
  int slot = 0;
  for (int64_t first = 0; first < total; first += blockFrames, slot ^= 1) {
    const int count = lengthAt(first);
    const int64_t next = first + count;
    const std::function<void()> alongside = [&] {
      if (heldCount > 0) keep(heldFirst, heldCount, slot ^ 1);
      if (next < total) read(next, lengthAt(next), slot ^ 1);
    };
    compute(first, count, slot, alongside);
    const int64_t stop = reporter.cancelledWithin(first, next - 1);
    if (stop >= 0) {
      keep(first, static_cast<int>(stop - first) + 1, slot);
      return true;
    }
    heldFirst = first;
    heldCount = count;
  }
  keep(heldFirst, heldCount, slot ^ 1);
  return false;
}

// The buffers of a block pass: for each of the two slots, `arrays` arrays of a
// block's frames (a channel's input or output each).
class PassBuffers {
 public:
  PassBuffers(int blockFrames, int arrays)
      : frames_(static_cast<size_t>(blockFrames)),
        arrays_(arrays),
        storage_(2 * static_cast<size_t>(arrays) * frames_) {}
  float* at(int slot, int array) {
    return storage_.data() + (static_cast<size_t>(slot) * arrays_ + array) * frames_;
  }

 private:
  size_t frames_;
  int arrays_;
  std::vector<float> storage_;
};

// Where frame `from` of the pass lies in the block of `count` frames starting at
// `first`: 0 when it came before the block, `count` when it comes after.
inline int blockOffset(int64_t from, int64_t first, int count) {
  return static_cast<int>(std::clamp<int64_t>(from - first, 0, count));
}
