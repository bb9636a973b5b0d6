#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SoundFile;

// The lowest and highest sample of a stretch, at unit scale. An empty stretch
// (past the end, or not summarised yet) has min > max.
struct SampleRange {
  float min = 1.0f;
  float max = -1.0f;
  bool empty() const { return min > max; }
  void add(float v) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  void add(const SampleRange& r) {
    if (r.min < min) min = r.min;
    if (r.max > max) max = r.max;
  }
};

// A sound file's outline: the lowest and highest sample of every bucket of
// `bucketFrames()` frames, per channel, read in one pass over the file in large
// blocks (any container KEX reads, at its own rate, with the readers' sample
// conversions). compute() may run on another thread while columns() is asked
// on this one: a bucket is published only once it is complete, and the storage
// never moves, so a partial summary answers for the stretch read so far.
class WaveformSummary {
 public:
  // Opens the file and reads its header (throws BaseError, the readers' texts).
  explicit WaveformSummary(const std::string& path);
  ~WaveformSummary();
  WaveformSummary(const WaveformSummary&) = delete;
  WaveformSummary& operator=(const WaveformSummary&) = delete;

  // Reads the file once. `progress` (may be empty) is called after each block
  // with the frames summarised so far; false stops the reading. Throws BaseError
  // when the file cannot be read. Returns whether every frame was read.
  bool compute(const std::function<bool(int64_t framesDone)>& progress = {});

  int channels() const { return channels_; }
  int sampleRate() const { return sampleRate_; }
  int64_t frames() const { return frames_; }
  double duration() const;
  int bucketFrames() const { return bucketFrames_; }
  // Frames summarised so far; frames() once compute() has finished.
  int64_t framesDone() const { return framesDone_.load(std::memory_order_acquire); }
  bool complete() const { return framesDone() >= frames_; }

  // The range of each of `columns` equal columns over [startSeconds,
  // endSeconds) of `channel`. A column covering at least a bucket is answered
  // from the summary and spans the whole buckets it touches; a narrower one is
  // read from the file itself (exactly its frames, or the one frame at its
  // start when it is narrower than a frame). Columns past the end, or beyond
  // what has been summarised, are empty; one partly summarised spans that part.
  std::vector<SampleRange> columns(int channel, double startSeconds, double endSeconds,
                                   int columns) const;

 private:
  // The exact ranges of `columns` columns over frames [first, last), read from the file.
  std::vector<SampleRange> columnsFromFile(int channel, int64_t first, int64_t last,
                                           int columns) const;

  std::string path_;
  std::unique_ptr<SoundFile> file_;  // open for compute(); closed after
  int channels_ = 0;
  int sampleRate_ = 0;
  int bitsPerSample_ = 0;
  int formatTag_ = 0;
  int64_t frames_ = 0;
  int bucketFrames_ = 1;
  std::vector<SampleRange> buckets_[2];
  std::atomic<int64_t> framesDone_{0};
};
