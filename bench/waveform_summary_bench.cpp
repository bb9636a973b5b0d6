// How soon a waveform summary of FILE has a first picture (its first block
// read) and when it is complete, the minimum of RUNS readings each.
//   waveform_summary_bench FILE [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/BaseError.h"
#include "sound/WaveformSummary.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: waveform_summary_bench FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  using Clock = std::chrono::steady_clock;
  double first = std::numeric_limits<double>::max();
  double complete = std::numeric_limits<double>::max();
  try {
    for (int run = 0; run < runs; ++run) {
      const Clock::time_point start = Clock::now();
      WaveformSummary summary(argv[1]);
      double firstHere = -1;
      summary.compute([&](int64_t) {
        if (firstHere < 0) {
          // A view would draw now: ask for a whole-file picture as it would.
          summary.columns(0, 0.0, summary.duration(), 1000);
          firstHere = std::chrono::duration<double>(Clock::now() - start).count();
        }
        return true;
      });
      summary.columns(0, 0.0, summary.duration(), 1000);
      const double all = std::chrono::duration<double>(Clock::now() - start).count();
      first = std::min(first, firstHere);
      complete = std::min(complete, all);
    }
  } catch (const BaseError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::printf("first picture %.1f ms   complete %.1f ms   (min of %d)\n", first * 1e3,
              complete * 1e3, runs);
  return 0;
}
