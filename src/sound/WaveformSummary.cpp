/*
 * Builds a per-channel min/max summary of a sound file for drawing waveforms. The constructor
 * opens the file, checks its format and sizes one bucket array per channel. compute reads every
 * frame in blocks, stores each bucket's range and publishes the count of frames done. columns
 * merges buckets into screen columns. When a column would be narrower than a bucket, columns
 * rereads that stretch of the file instead. columns uses only buckets below the published count,
 * so it can answer while compute is still filling them.
 */
#include "sound/WaveformSummary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/BaseError.h"
#include "sound/SndFile.h"
#include "sound/SoundMessages.h"
#include "sound/SoundStream.h"
#include "sound/StoredBytes.h"
#include "sound/WavFile.h"

namespace {

// About a million buckets at most: a few megabytes per channel, and still
// finer than any screen for an hour of sound.
constexpr int64_t kMostBuckets = int64_t{1} << 20;
// Bucket size starts here and doubles until no more than kMostBuckets buckets are needed.
constexpr int kFewestBucketFrames = 64;
// Frames read per transfer: large enough that the reading is the disk's pace.
constexpr int kBlockFrames = 1 << 18;

// The stored sample as the readers present it (SoundStream's conversions).
// Every conversion grows with the stored value, so the range of the stored
// integers converts to the range of the samples.
enum class Coding { U8, S16, S24, S32, F32 };

// Converts one stored sample to float with the same scale per coding. U8 is offset by 128, so a
// stored 0 gives -1.0 and 255 gives about 0.99.
float decode(Coding coding, const unsigned char* p) {
  switch (coding) {
    case Coding::U8:
      return static_cast<float>(p[0] - 128) / 128.0f;
    case Coding::S16:
      return static_cast<float>(loadLittle16(p)) / 32767.0f;
    case Coding::S24: {
      // The three bytes go to the top of a 32-bit word, and the arithmetic shift right by 8
      // sign-extends them. For example, FF FF FF gives 0xFFFFFF00, which shifts to -1.
      const auto bits = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                        static_cast<uint32_t>(p[2]) << 24;
      return static_cast<float>(static_cast<int32_t>(bits) >> 8) / 8388608.0f;
    }
    case Coding::S32:
      return static_cast<float>(loadLittle32(p)) / 2147483648.0f;
    case Coding::F32:
      // Float samples are the stored bits reinterpreted, not scaled.
      return std::bit_cast<float>(static_cast<uint32_t>(loadLittle32(p)));
  }
  // Reached only for a value outside the enum.
  return 0.0f;
}

// The range of `frames` interleaved 16-bit frames of `channels`, per channel:
// integer comparisons over the stored words, which the compiler vectorises.
void range16(const unsigned char* in, int frames, int channels, SampleRange* out) {
  if (channels == 1) {
    // The bounds start inverted, so the first sample sets both.
    int32_t lo = std::numeric_limits<int16_t>::max();
    int32_t hi = std::numeric_limits<int16_t>::min();
    for (int i = 0; i < frames; ++i) {
      const int32_t v = loadLittle16(in + 2 * i);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    out[0] = {static_cast<float>(lo) / 32767.0f, static_cast<float>(hi) / 32767.0f};
    return;
  }
  // Stereo is the only other case, since the constructor refuses more than two channels.
  int32_t lo0 = std::numeric_limits<int16_t>::max(), lo1 = lo0;
  int32_t hi0 = std::numeric_limits<int16_t>::min(), hi1 = hi0;
  for (int i = 0; i < frames; ++i) {
    const int32_t l = loadLittle16(in + 4 * i);
    const int32_t r = loadLittle16(in + 4 * i + 2);
    lo0 = std::min(lo0, l);
    hi0 = std::max(hi0, l);
    lo1 = std::min(lo1, r);
    hi1 = std::max(hi1, r);
  }
  out[0] = {static_cast<float>(lo0) / 32767.0f, static_cast<float>(hi0) / 32767.0f};
  out[1] = {static_cast<float>(lo1) / 32767.0f, static_cast<float>(hi1) / 32767.0f};
}

// Each channel's range starts empty and grows by one decoded sample at a time. Sample c of frame i
// sits at (i*channels+c)*width.
void rangeAny(Coding coding, int width, const unsigned char* in, int frames, int channels,
              SampleRange* out) {
  for (int c = 0; c < channels; ++c) out[c] = {};
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      out[c].add(decode(coding, in + (static_cast<size_t>(i) * channels + c) * width));
    }
  }
}

}  // namespace

WaveformSummary::WaveformSummary(const std::string& path) : path_(path) {
  file_ = openSoundFile(path);
  channels_ = file_->channels;
  sampleRate_ = file_->sampleRate;
  bitsPerSample_ = file_->bitsPerSample;
  formatTag_ = file_->formatTag;
  frames_ = file_->frameCount;
  // These are the only widths with a Coding. Other widths or more than two channels fail here,
  // before any reading.
  if (bitsPerSample_ != 8 && bitsPerSample_ != 16 && bitsPerSample_ != 24 && bitsPerSample_ != 32) {
    throw BaseError(kBitRateNotSupported, path);
  }
  if (channels_ < 1 || channels_ > 2) throw BaseError(kUnsupportedChannels, path);
  // For example, an hour at 48000 Hz is 172,800,000 frames. That is over 2^20 buckets at 64 or 128
  // frames per bucket, so the bucket becomes 256 frames, giving 675,000 buckets.
  int64_t bucket = kFewestBucketFrames;
  while (frames_ / bucket > kMostBuckets) bucket *= 2;
  bucketFrames_ = static_cast<int>(bucket);
  // Rounds up, so the last bucket may cover fewer frames.
  const auto count = static_cast<size_t>((frames_ + bucket - 1) / bucket);
  for (int c = 0; c < channels_; ++c) buckets_[c].assign(count, SampleRange{});
}

WaveformSummary::~WaveformSummary() = default;

double WaveformSummary::duration() const {
  return sampleRate_ > 0 ? static_cast<double>(frames_) / sampleRate_ : 0.0;
}

// Once a full pass has released file_, a later call only reports complete(). Returning false on a
// stop request leaves file_ open.
bool WaveformSummary::compute(const std::function<bool(int64_t)>& progress) {
  if (!file_) return complete();
  const int width = SoundFile::bytesPerSample(bitsPerSample_);
  Coding coding = Coding::S16;
  switch (bitsPerSample_) {
    case 8:
      coding = Coding::U8;
      break;
    case 24:
      coding = Coding::S24;
      break;
    case 32:
      coding = formatTag_ == WavFile::kFormatPcm ? Coding::S32 : Coding::F32;
      break;
    default:
      break;
  }
  // Whole buckets per block, so that a block ends where a bucket does.
  const int blockFrames = std::max(bucketFrames_, kBlockFrames / bucketFrames_ * bucketFrames_);
  std::vector<unsigned char> raw(static_cast<size_t>(blockFrames) * channels_ * width);
  int64_t done = 0;
  while (done < frames_) {
    const int count = static_cast<int>(std::min<int64_t>(blockFrames, frames_ - done));
    file_->Read(raw.data(), static_cast<int64_t>(count) * channels_);
    // Only the final block can end partway through a bucket, and there n is smaller.
    for (int start = 0; start < count; start += bucketFrames_) {
      const int n = std::min(bucketFrames_, count - start);
      const unsigned char* in = raw.data() + static_cast<size_t>(start) * channels_ * width;
      SampleRange ranges[2];
      if (coding == Coding::S16)
        range16(in, n, channels_, ranges);
      else
        rangeAny(coding, width, in, n, channels_, ranges);
      // Every earlier block held whole buckets, so done is a multiple of bucketFrames_ and the
      // index is exact.
      const auto index = static_cast<size_t>((done + start) / bucketFrames_);
      for (int c = 0; c < channels_; ++c) buckets_[c][index] = ranges[c];
    }
    done += count;
    // The release store makes the bucket writes above visible to any reader that loads this count.
    framesDone_.store(done, std::memory_order_release);
    // A stop request on the last block is ignored, so the file is still closed and true returned.
    if (progress && !progress(done) && done < frames_) return false;
  }
  file_->Close();
  file_.reset();
  return true;
}

std::vector<SampleRange> WaveformSummary::columns(int channel, double startSeconds,
                                                  double endSeconds, int columns) const {
  std::vector<SampleRange> out(static_cast<size_t>(std::max(columns, 0)));
  if (columns <= 0 || channel < 0 || channel >= channels_ || sampleRate_ <= 0) return out;
  // Written as a negation so that a NaN bound also returns empty columns.
  if (!(endSeconds > startSeconds)) return out;
  // For example, 1.5 s at 44100 Hz is frame 66150.
  const auto first = static_cast<int64_t>(std::llround(startSeconds * sampleRate_));
  const auto last = static_cast<int64_t>(std::llround(endSeconds * sampleRate_));
  const int64_t span = last - first;
  if (span <= 0) return out;
  // For example, 10,000 frames over 1000 columns is 10 frames per column, below a 256-frame
  // bucket, so the samples are read from the file.
  if (span / columns < bucketFrames_) return columnsFromFile(channel, first, last, columns);

  const int64_t done = framesDone();
  const std::vector<SampleRange>& buckets = buckets_[channel];
  for (int i = 0; i < columns; ++i) {
    const int64_t a = std::max<int64_t>(first + span * i / columns, 0);
    const int64_t b = std::min(first + span * (i + 1) / columns, frames_);
    if (b <= a) continue;
    const int64_t firstBucket = a / bucketFrames_;
    // Only complete buckets: the one holding the last frame read may still be filling.
    const int64_t ready =
        done >= frames_ ? static_cast<int64_t>(buckets.size()) : done / bucketFrames_;
    // Covers every bucket that touches frames a through b-1, capped at the ready ones, so a column
    // not yet reached stays an empty range.
    const int64_t endBucket = std::min((b - 1) / bucketFrames_ + 1, ready);
    SampleRange range;
    for (int64_t k = firstBucket; k < endBucket; ++k) range.add(buckets[static_cast<size_t>(k)]);
    out[static_cast<size_t>(i)] = range;
  }
  return out;
}

std::vector<SampleRange> WaveformSummary::columnsFromFile(int channel, int64_t first, int64_t last,
                                                          int columns) const {
  std::vector<SampleRange> out(static_cast<size_t>(columns));
  const int64_t from = std::max<int64_t>(first, 0);
  const int64_t to = std::min(last, frames_);
  if (to <= from) return out;
  // Fewer than a bucket per column: at most a few hundred thousand frames.
  const auto count = static_cast<int>(to - from);
  std::vector<float> left(static_cast<size_t>(count));
  std::vector<float> right(static_cast<size_t>(count));
  // The stream's buffer is capped at 2^20 samples.
  SoundStream reader(path_, kRiffType, std::min(count * channels_ + channels_, 1 << 20));
  reader.Skip(from);
  reader.ReadFrames(left.data(), right.data(), count);
  reader.Close();
  // Mono only ever asks for channel 0, since columns refuses any channel past channels_.
  const std::vector<float>& samples = channel == 0 ? left : right;
  const int64_t span = last - first;
  for (int i = 0; i < columns; ++i) {
    const int64_t a = first + span * i / columns;
    int64_t b = first + span * (i + 1) / columns;
    if (b == a) b = a + 1;  // narrower than a frame: the frame it starts in
    SampleRange range;
    // Clamped to the frames actually read, so columns before frame 0 or past the end stay empty.
    for (int64_t f = std::max(a, from); f < std::min(b, to); ++f) {
      range.add(samples[static_cast<size_t>(f - from)]);
    }
    out[static_cast<size_t>(i)] = range;
  }
  return out;
}
