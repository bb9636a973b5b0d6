#pragma once

#include <algorithm>
#include <cstdint>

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

// Frames 0 ... total - 1 of a pass, block by block. compute(first, count)
// computes a block; then the block's progress reports and cancel checks are
// made as for its frames one by one, and keep(first, count) takes the block's
// first `count` frames: all of them, or those up to the frame after which the
// user cancelled, which a frame-by-frame loop would have finished. Returns
// true when the user cancelled.
template <class Compute, class Keep>
bool runBlockPass(ProgressReporter& reporter, int64_t total, int blockFrames, Compute&& compute,
                  Keep&& keep) {
  for (int64_t first = 0; first < total; first += blockFrames) {
    const int count = static_cast<int>(std::min<int64_t>(blockFrames, total - first));
    compute(first, count);
    const int64_t stop = reporter.cancelledWithin(first, first + count - 1);
    keep(first, stop >= 0 ? static_cast<int>(stop - first) + 1 : count);
    if (stop >= 0) return true;
  }
  return false;
}

// Where frame `from` of the pass lies in the block of `count` frames starting at
// `first`: 0 when it came before the block, `count` when it comes after.
inline int blockOffset(int64_t from, int64_t first, int count) {
  return static_cast<int>(std::clamp<int64_t>(from - first, 0, count));
}
