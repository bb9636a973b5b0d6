/*
 * Measures a sound file's integrated loudness, sample peak and true peak by feeding it to a
 * libebur128 meter in blocks read through libsndfile. The file handle and the meter are held by
 * unique_ptrs with the deleters below, so both are released on every return and every throw. A
 * progress is optional: without one the pass cannot be cancelled, and with one a cancel returns
 * nullopt before any level is read from the meter.
 */
#include "framework/Loudness.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "base/BaseError.h"

namespace {

// Frames per read; the block buffer holds this many frames of every channel, interleaved.
constexpr sf_count_t kBlockFrames = 8192;

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

struct MeterFreer {
  // ebur128_destroy takes the address of the pointer, so the deleter passes the address of its own
  // copy.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

}  // namespace

double decibels(double linear) {
  // Zero and negative levels give -infinity rather than calling log10; for example 0.5 gives about
  // -6.02 dB.
  if (linear <= 0.0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(linear);
}

std::optional<Levels> measureLevels(const std::string& path, Progress* progress) {
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  // A file with no channels is refused here, since it would give an empty block and a meter with
  // no channels.
  if (!file || info.channels < 1) throw BaseError(formatText(kFailedToMeasure, path.c_str()));
  const auto channels = static_cast<unsigned>(info.channels);
  const std::unique_ptr<ebur128_state, MeterFreer> meter(
      ebur128_init(channels, static_cast<unsigned long>(info.samplerate),
                   EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK));
  if (!meter) throw BaseError(formatText(kFailedToMeasure, path.c_str()));

  std::optional<ProgressReporter> reporter;
  if (progress != nullptr) {
    progress->setStatus(kMeasuringStatus);
    // The total is at least 1, so an empty file still gets a nonzero total.
    reporter.emplace(*progress, std::max<int64_t>(info.frames, 1));
  }
  std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels);
  int64_t done = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), block.data(), kBlockFrames);
    if (got <= 0) break;
    if (ebur128_add_frames_float(meter.get(), block.data(), static_cast<size_t>(got)) !=
        EBUR128_SUCCESS) {
      throw BaseError(formatText(kFailedToMeasure, path.c_str()));
    }
    done += got;
    // cancelledAfter takes the index of the last frame measured, which is one below the count
    // done.
    if (reporter && reporter->cancelledAfter(done - 1)) return std::nullopt;
  }

  Levels levels;
  double loudness = 0.0;
  ebur128_loudness_global(meter.get(), &loudness);
  // Any result that is not finite, NaN included, is stored as -infinity, so callers need to test
  // for only one value.
  levels.loudnessLufs =
      std::isfinite(loudness) ? loudness : -std::numeric_limits<double>::infinity();
  for (unsigned c = 0; c < channels; ++c) {
    double peak = 0.0;
    // Each channel's peak is kept if it is larger than the largest so far; a failed query leaves
    // the running maximum, which starts at 0, unchanged.
    if (ebur128_sample_peak(meter.get(), c, &peak) == EBUR128_SUCCESS)
      levels.samplePeak = std::max(levels.samplePeak, peak);
    if (ebur128_true_peak(meter.get(), c, &peak) == EBUR128_SUCCESS)
      levels.truePeak = std::max(levels.truePeak, peak);
  }
  // The oversampled peak is never below the samples themselves.
  levels.truePeak = std::max(levels.truePeak, levels.samplePeak);
  return levels;
}
