#include "sound/Resampling.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/BaseError.h"
#include "sound/SoundMessages.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

// Source frames loaded for the converter at a time.
constexpr int64_t kChunkFrames = 4096;

// Periods of the lower of the two rates the converter runs before a restarted
// stream is kept: soxr's very-high-quality filter reaches about 130 of them to
// each side (measured with a click), so 512 leave it settled to the last bit.
constexpr int64_t kWarmUpPeriods = 512;

// Rounds toward minus infinity, as the grid points before the start need.
int64_t floorDivide(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

}  // namespace

int64_t convertedLength(int64_t frames, int fromRate, int toRate) {
  if (frames <= 0 || fromRate <= 0 || toRate <= 0) return 0;
  // long double holds the product exactly for any length a file can have.
  const long double exact = static_cast<long double>(frames) * toRate / fromRate;
  return static_cast<int64_t>(std::llround(exact));
}

std::optional<int> readableRate(const std::string& path) {
  try {
    const SoundStream reader(path, kRiffType, 1);
    return reader.file->sampleRate;
  } catch (const BaseError&) {
    return std::nullopt;
  }
}

void reconcileRates(const std::string& reference, const std::vector<std::string>& others,
                    bool resample, Progress& progress) {
  const std::optional<int> rate = readableRate(reference);
  if (!rate) return;
  for (const std::string& other : others) {
    const std::optional<int> otherRate = readableRate(other);
    if (!otherRate || *otherRate == *rate) continue;
    if (!resample) {
      throw BaseError(
          formatText(kRatesDiffer, reference.c_str(), *rate, other.c_str(), *otherRate));
    }
    progress.notice(formatText(kConvertingRate, other.c_str(), *otherRate, *rate));
  }
}

ResampledFile::ResampledFile(const std::string& path, int rate) {
  source_ = std::make_unique<SoundStream>(path, kRiffType, kReaderBlockLength);
  const SoundFile& source = *source_->file;
  name = path;
  fileType = source.fileType;
  channels = source.channels;
  bitsPerSample = 32;
  formatTag = WavFile::kFormatFloat;
  sampleRate = rate;
  sourceRate = source.sampleRate;
  sourceBits = source.bitsPerSample;
  sourceFrames_ = source.frameCount;
  frameCount = convertedLength(sourceFrames_, sourceRate, rate);
  totalSamples = frameCount * channels;

  const int common = std::gcd(sourceRate, rate);
  sourceStep_ = sourceRate / common;
  targetStep_ = rate / common;
  const int64_t lower = std::min(sourceRate, rate);
  warmUp_ = (kWarmUpPeriods * rate + lower - 1) / lower;

  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  converter_ = soxr_create(sourceRate, rate, static_cast<unsigned>(channels), &error, &io, &quality,
                           nullptr);
  if (converter_ == nullptr || error != nullptr) throw BaseError(kFailedToRead, name);
  input_.resize(static_cast<size_t>(kChunkFrames * channels));
  scratch_.resize(static_cast<size_t>(kChunkFrames * channels));
  // soxr bends its first few frames (it starts on a short history); started
  // on the silence before the file instead, frame 0 is what a click in the
  // middle of a file would give.
  restartAt(0);
}

ResampledFile::~ResampledFile() {
  if (converter_ != nullptr) soxr_delete(converter_);
}

void ResampledFile::WriteHeader(int, int, int) {
  throw BaseError(kFailedToWrite, name);
}

int64_t ResampledFile::Write(const void*, int64_t) {
  throw BaseError(kFailedToWrite, name);
}

int64_t ResampledFile::convert(float* out, int64_t frames) {
  int64_t done = 0;
  while (done < frames && !drained_) {
    if (inputUsed_ == inputFill_ && sourceRead_ < sourceFrames_) {
      const int64_t count = std::min(kChunkFrames, sourceFrames_ - sourceRead_);
      float* in = input_.data();
      for (int64_t i = 0; i < count; ++i) {
        source_->ReadFrame();
        for (int c = 0; c < channels; ++c) *in++ = source_->samples[c];
      }
      sourceRead_ += count;
      inputUsed_ = 0;
      inputFill_ = count;
    }
    size_t taken = 0;
    size_t given = 0;
    float* at = out + done * channels;
    const auto room = static_cast<size_t>(frames - done);
    soxr_error_t error = nullptr;
    if (inputUsed_ < inputFill_) {
      error = soxr_process(converter_, input_.data() + inputUsed_ * channels,
                           static_cast<size_t>(inputFill_ - inputUsed_), &taken, at, room, &given);
    } else {
      // No input left: the converter gives out its filter's tail, then nothing.
      error = soxr_process(converter_, nullptr, 0, nullptr, at, room, &given);
      if (given == 0) drained_ = true;
    }
    if (error != nullptr) throw BaseError(kFailedToRead, name);
    inputUsed_ += static_cast<int64_t>(taken);
    done += static_cast<int64_t>(given);
  }
  // A converter that gives fewer frames than the length is made up with zeros.
  std::fill(out + done * channels, out + frames * channels, 0.0f);
  next_ += frames;
  return frames;
}

int64_t ResampledFile::Read(void* buffer, int64_t sampleCount) {
  if (sampleCount <= 0) return 0;
  const int64_t frames = sampleCount / channels;
  if (source_ == nullptr || sampleCount % channels != 0 || next_ + frames > frameCount)
    throw BaseError(kFailedToRead, name);
  convert(static_cast<float*>(buffer), frames);
  return sampleCount * 4;
}

void ResampledFile::discard(int64_t frames) {
  const int64_t piece = kChunkFrames;
  while (frames > 0) {
    const int64_t count = std::min(frames, piece);
    convert(scratch_.data(), count);
    frames -= count;
  }
}

void ResampledFile::restartAt(int64_t frame) {
  // Before the start of the file the source reads as silence.
  const int64_t grid = floorDivide(frame - warmUp_, targetStep_);
  const int64_t sourceStart = grid * sourceStep_;
  soxr_clear(converter_);
  source_->Skip(sourceStart - sourceRead_);
  sourceRead_ = sourceStart;
  inputUsed_ = 0;
  inputFill_ = 0;
  drained_ = false;
  next_ = grid * targetStep_;
  discard(frame - next_);
}

int64_t ResampledFile::Seek(int64_t sampleOffset, int origin) {
  int64_t base = 0;
  if (origin == kFromCurrent) base = next_ * channels;
  if (origin == kFromEnd) base = totalSamples;
  const int64_t target = base + sampleOffset;
  if (source_ == nullptr || target < 0 || target > totalSamples || target % channels != 0)
    throw BaseError(kFailedToLocate, name);
  const int64_t frame = target / channels;
  // Reading on costs less than a restart's warm-up.
  if (frame >= next_ && frame - next_ <= warmUp_ + targetStep_) {
    discard(frame - next_);
  } else {
    restartAt(frame);
  }
  return target;
}

void ResampledFile::Close() {
  if (source_ != nullptr) source_->Close();
}

SoundStream::SoundStream(const std::string& path, int requestedLength, AtRate rate)
    : SoundStream(path, kRiffType, requestedLength) {
  if (rate.hz <= 0 || file->sampleRate == rate.hz) return;
  // The plain reader has read the header; the converted file reads it again.
  file->Close();
  file = std::make_unique<ResampledFile>(path, rate.hz);
  beginReading(requestedLength);
}
