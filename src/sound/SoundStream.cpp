#include "sound/SoundStream.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "sound/StoredBytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/BaseError.h"
#include "sound/SndFile.h"
#include "sound/SoundMessages.h"
#include "sound/WavFile.h"

namespace {

// Logical positions are kept within this range so that no sum can wrap.
constexpr int64_t kPositionLimit = int64_t{1} << 60;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

void store16(unsigned char* p, int16_t v) {
  if constexpr (kLittleEndian) {
    std::memcpy(p, &v, sizeof v);
  } else {
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
  }
}

// Tight loops over a whole block; the compiler vectorises them.

void toFloat8(const unsigned char* in, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i] - 128) / 128.0f;
}

void toFloat16(const unsigned char* in, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(loadLittle16(in + 2 * i)) / 32767.0f;
}

void toFloat24(const unsigned char* in, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned char* p = in + 3 * i;
    // Assembled in the top three bytes, then shifted down to extend the sign.
    const auto bits = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                      static_cast<uint32_t>(p[2]) << 24;
    out[i] = static_cast<float>(static_cast<int32_t>(bits) >> 8) / 8388608.0f;
  }
}

void toFloat32Int(const unsigned char* in, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(loadLittle32(in + 4 * i)) / 2147483648.0f;
}

void toFloat32Float(const unsigned char* in, float* out, int n) {
  static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
  if constexpr (kLittleEndian) {
    std::memcpy(out, in, static_cast<size_t>(n) * 4);
  } else {
    for (int i = 0; i < n; ++i) out[i] = std::bit_cast<float>(loadLittle32(in + 4 * i));
  }
}

// The products are formed in double, where x * 32767 and x * 128 are exact. A NaN
// gives `zero`, the value of 0.0; selecting it in double keeps the loop vectorised.
double scaled(float x, double scale, double zero) {
  const double v = static_cast<double>(x) * scale + zero;
  return v == v ? v : zero;
}

double clampTo(double v, double low, double high) {
  return v < low ? low : (v > high ? high : v);
}

void fromFloat8(const float* in, unsigned char* out, int n) {
  for (int i = 0; i < n; ++i) {
    const double v = clampTo(scaled(in[i], 128.0, 128.5), 0.0, 255.0);
    out[i] = static_cast<unsigned char>(static_cast<int>(v));
  }
}

int16_t from16(float x) {
  // Half away from zero, so that every value read (v / 32767) comes back as v.
  const double half = x < 0.0f ? -0.5 : 0.5;
  return static_cast<int16_t>(
      static_cast<int>(clampTo(scaled(x, 32767.0, half), -32768.0, 32767.0)));
}

#if defined(__x86_64__)
// from16 eight samples at a time where the processor has AVX2: the same
// double-precision steps as the SSE2 loop below, twice as wide.
__attribute__((target("avx2"))) int fromFloat16Avx2(const float* in, unsigned char* out, int n) {
  const __m256d scale = _mm256_set1_pd(32767.0);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256d low = _mm256_set1_pd(-32768.0);
  const __m256d high = _mm256_set1_pd(32767.0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 x = _mm256_loadu_ps(in + i);
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));  // NaN to 0
    const __m256 signedHalf = _mm256_or_ps(half, _mm256_and_ps(x, sign));
    __m256d a = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), scale),
                              _mm256_cvtps_pd(_mm256_castps256_ps128(signedHalf)));
    __m256d b = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), scale),
                              _mm256_cvtps_pd(_mm256_extractf128_ps(signedHalf, 1)));
    a = _mm256_min_pd(_mm256_max_pd(a, low), high);
    b = _mm256_min_pd(_mm256_max_pd(b, low), high);
    const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), words);
  }
  return i;
}

bool hasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#endif

void fromFloat16(const float* in, unsigned char* out, int n) {
  int i = 0;
#if defined(__x86_64__)
  if (hasAvx2()) i = fromFloat16Avx2(in, out, n);
#endif
#if defined(__SSE2__)
  // The writers' common case, four samples at a time with the arithmetic of
  // from16: the vectoriser alone blends where max and min would do.
  const __m128d scale = _mm_set1_pd(32767.0);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128d low = _mm_set1_pd(-32768.0);
  const __m128d high = _mm_set1_pd(32767.0);
  for (; i + 4 <= n; i += 4) {
    __m128 x = _mm_loadu_ps(in + i);
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN to 0
    // +-0.5 with the sign of x; -0.0 takes -0.5, which still truncates to 0.
    const __m128 signedHalf = _mm_or_ps(half, _mm_and_ps(x, sign));
    __m128d a = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), scale), _mm_cvtps_pd(signedHalf));
    __m128d b = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale),
                           _mm_cvtps_pd(_mm_movehl_ps(signedHalf, signedHalf)));
    a = _mm_min_pd(_mm_max_pd(a, low), high);
    b = _mm_min_pd(_mm_max_pd(b, low), high);
    const __m128i words = _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(words, words));
  }
#endif
  for (; i < n; ++i) store16(out + 2 * i, from16(in[i]));
}

void fromFloat24(const float* in, unsigned char* out, int n) {
  for (int i = 0; i < n; ++i) {
    // The bounds are whole numbers, so clamping before rounding changes nothing.
    const double v = clampTo(scaled(in[i], 8388608.0, 0.0), -8388608.0, 8388607.0);
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(std::lrint(v)));
    unsigned char* p = out + 3 * i;
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
  }
}

void fromFloat32Int(const float* in, unsigned char* out, int n) {
  for (int i = 0; i < n; ++i) {
    // Rounded to nearest; 1.0 and beyond clamp to the largest value.
    const double v = clampTo(scaled(in[i], 2147483648.0, 0.0), -2147483648.0, 2147483647.0);
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(std::lrint(v)));
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(u >> (8 * b));
  }
}

void fromFloat32(const float* in, unsigned char* out, int n) {
  if constexpr (kLittleEndian) {
    std::memcpy(out, in, static_cast<size_t>(n) * 4);
  } else {
    for (int i = 0; i < n; ++i) {
      const auto u = std::bit_cast<uint32_t>(in[i]);
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(u >> (8 * b));
    }
  }
}

// The floats a conversion clamps: those at or above `above`, at or below `below`.
struct ClampEdges {
  float above;
  float below;
};

// The first float whose product with `scale` reaches `high`, and the last whose
// product reaches down to `low`: the product grows with x, so comparing the
// floats with these counts exactly what comparing the products would.
ClampEdges clampEdges(double scale, double high, double low) {
  float above = static_cast<float>(high / scale);
  while (static_cast<double>(above) * scale < high) above = std::nextafter(above, HUGE_VALF);
  while (static_cast<double>(std::nextafter(above, -HUGE_VALF)) * scale >= high)
    above = std::nextafter(above, -HUGE_VALF);
  float below = static_cast<float>(low / scale);
  while (static_cast<double>(below) * scale > low) below = std::nextafter(below, -HUGE_VALF);
  while (static_cast<double>(std::nextafter(below, HUGE_VALF)) * scale <= low)
    below = std::nextafter(below, HUGE_VALF);
  return {above, below};
}

// The samples that the conversion to `bits` clamps to its range, found on the
// product the conversion rounds: 16 bits truncate x * 32767 +- 0.5, 8 bits
// x * 128 + 128.5, 24 bits round to nearest. Floats are never clamped.
int64_t countClamped(const float* in, int n, int bits) {
  static const ClampEdges k8 = clampEdges(128.0, 127.5, -129.5);
  static const ClampEdges k16 = clampEdges(32767.0, 32767.5, -32768.5);
  static const ClampEdges k24 = clampEdges(8388608.0, 8388607.5, -8388608.5);
  ClampEdges edges{};
  switch (bits) {
    case 8:
      edges = k8;
      break;
    case 16:
      edges = k16;
      break;
    case 24:
      edges = k24;
      break;
    default:
      return 0;
  }
  // Four floats to a register.
  int count = 0;
  for (int i = 0; i < n; ++i) count += (in[i] >= edges.above) | (in[i] <= edges.below);
  return count;
}

}  // namespace

SoundStream::SoundStream(const std::string& path, uint32_t fileType, int requestedLength)
    : SampleBuffer(2), mode(kReaderMode) {
  if (fileType != kRiffType) throw BaseError(kFileTypeNotSupported, path);
  file = openSoundFile(path);
  beginReading(requestedLength);
}

void SoundStream::beginReading(int requestedLength) {
  channels_ = file->channels;
  // A half frame at the end of the data is not part of any frame.
  total_ = file->frameCount * channels_;
  allocateBlock(requestedLength);
  bufferLength = capacity_;
  lastIndex = capacity_ - 1;  // the first ReadFrame loads a block
  remaining = total_;
  loadPos_ = 0;
}

SoundStream::SoundStream(const std::string& path, uint32_t /*fileType*/, int channels,
                         int sampleRate, int bitsPerSample, int requestedLength)
    : SampleBuffer(0), mode(kWriterMode) {
  // Checked first: a refused format must not replace an existing file.
  WavFile::CheckWriteFormat(path, channels, bitsPerSample, sampleRate);
  file = std::make_unique<WavFile>(path, SoundFile::kCreateMode);
  file->WriteHeader(channels, bitsPerSample, sampleRate);
  channels_ = channels;
  allocateBlock(requestedLength);
  bufferLength = capacity_;
  lastIndex = -1;
  remaining = 0;
}

namespace {

// The stored depth an output gets, and whether 32 bits means integers.
struct WriteDepth {
  int bits = 0;
  bool integer32 = false;
};

WriteDepth depthFor(const OutputFormat& format, int specifiedBits, const std::string& path) {
  const bool flac = format.container == Container::Flac;
  switch (format.depth) {
    case Depth::Specified:
      // FLAC holds 16 or 24 bits: the effect's floats narrow to 24. Its 8 bits
      // widen to 16 (exactly) in FLAC, and in AIFF and CAF too, where libsndfile
      // counts the pad byte of an odd-length 8-bit mono file as a frame.
      if (specifiedBits == 8 &&
          (flac || format.container == Container::Aiff || format.container == Container::Caf)) {
        return {16, false};
      }
      if (flac && specifiedBits == 32) return {24, false};
      return {specifiedBits, false};
    case Depth::Pcm16:
      return {16, false};
    case Depth::Pcm24:
      return {24, false};
    case Depth::Pcm32:
    case Depth::Float:
      if (flac) throw BaseError(kFlacDepthNotSupported, path);
      return {32, format.depth == Depth::Pcm32};
  }
  throw BaseError(kBitRateNotSupported, path);
}

}  // namespace

SoundStream::SoundStream(const std::string& path, const OutputFormat& format, int channels,
                         int sampleRate, int specifiedBits, int requestedLength)
    : SampleBuffer(0), mode(kWriterMode) {
  const WriteDepth depth = depthFor(format, specifiedBits, path);
  // Checked first: a refused format must not replace an existing file.
  if (format.container == Container::Wav) {
    WavFile::CheckWriteFormat(path, channels, depth.bits, sampleRate);
    file = std::make_unique<WavFile>(path, SoundFile::kCreateMode);
  } else {
    SndFile::CheckWriteFormat(path, format.container, channels, depth.bits, sampleRate);
    file = std::make_unique<SndFile>(format.container);
    file->Open(path, SoundFile::kCreateMode);
  }
  if (depth.integer32) file->formatTag = WavFile::kFormatPcm;
  file->provenance = format.provenance;
  file->WriteHeader(channels, depth.bits, sampleRate);
  channels_ = channels;
  allocateBlock(requestedLength);
  bufferLength = capacity_;
  lastIndex = -1;
  remaining = 0;
}

SoundStream::~SoundStream() {
  if (closed_) return;
  try {
    Close();
  } catch (...) {
    // Best effort while unwinding; Close() is where errors are reported.
  }
}

void SoundStream::allocateBlock(int requestedLength) {
  const int bits = file->bitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    throw BaseError(kBitRateNotSupported, file->name);
  }
  const size_t width = static_cast<size_t>(SoundFile::bytesPerSample(bits));
  // Whole frames only: a stereo frame must not straddle two blocks.
  int length = std::clamp(requestedLength, channels_, std::numeric_limits<int>::max() - 1);
  if (channels_ == 2 && length % 2 != 0) ++length;
  capacity_ = length;
  block_.reset(new float[static_cast<size_t>(length)]());
  raw_.reset(new unsigned char[static_cast<size_t>(length) * width]);
}

void SoundStream::readFrameSlow() {
  // Past the end of the data this loads an empty block every time, so the frame
  // position keeps counting and a Skip back from there lands where it should.
  if (lastIndex + 1 >= bufferLength) loadBlock();
  if (bufferLength != 0) {
    samples[0] = block_[++lastIndex];
    if (channels_ == 2) samples[1] = block_[++lastIndex];
    return;
  }
  samples[0] = 0.0f;
  if (channels_ == 2) samples[1] = 0.0f;
  lastIndex = 0;
  loadPos_ += channels_;
}

void SoundStream::loadBlock() {
  const int64_t pos = loadPos_;
  const int count = pos < total_ ? static_cast<int>(std::min<int64_t>(capacity_, total_ - pos)) : 0;
  // Before the start of the data: zeros, then the data from its first sample.
  const int lead = pos < 0 ? static_cast<int>(std::min<int64_t>(count, -pos)) : 0;
  std::fill(block_.get(), block_.get() + lead, 0.0f);
  const int stored = count - lead;
  if (stored > 0) {
    file->Read(raw_.get(), stored);
    float* out = block_.get() + lead;
    const unsigned char* in = raw_.get();
    switch (file->bitsPerSample) {
      case 8:
        toFloat8(in, out, stored);
        break;
      case 16:
        toFloat16(in, out, stored);
        break;
      case 24:
        toFloat24(in, out, stored);
        break;
      case 32:
        if (file->formatTag == WavFile::kFormatPcm) {
          toFloat32Int(in, out, stored);
        } else {
          toFloat32Float(in, out, stored);
        }
        break;
      default:
        throw BaseError(kBitRateNotSupported, file->name);
    }
  }
  loadPos_ = pos + count;
  bufferLength = count;
  remaining = total_ - std::clamp<int64_t>(loadPos_, 0, total_);
  lastIndex = -1;
}

void SoundStream::flushBlock(int sampleCount) {
  // The failure that stopped the writer was reported with its reason.
  if (writeFailed_) throw BaseError(kFailedToWrite, file->name);
  const float* in = block_.get();
  unsigned char* out = raw_.get();
  clipped_ += countClamped(in, sampleCount, file->bitsPerSample);
  switch (file->bitsPerSample) {
    case 8:
      fromFloat8(in, out, sampleCount);
      break;
    case 16:
      fromFloat16(in, out, sampleCount);
      break;
    case 24:
      fromFloat24(in, out, sampleCount);
      break;
    case 32:
      if (file->formatTag == WavFile::kFormatPcm) {
        fromFloat32Int(in, out, sampleCount);
      } else {
        fromFloat32(in, out, sampleCount);
      }
      break;
    default:
      throw BaseError(kBitRateNotSupported, file->name);
  }
  try {
    file->Write(out, sampleCount);
  } catch (...) {
    // The file keeps what was written; nothing more is tried.
    writeFailed_ = true;
    throw;
  }
  lastIndex = -1;
}

void SoundStream::ReadFrames(float* left, float* right, int count) {
  int done = 0;
  while (done < count) {
    const int next = lastIndex + 1;
    const int ready = next < bufferLength ? (bufferLength - next) / channels_ : 0;
    if (ready == 0) {
      // A new block, or zeros past the end of the data: one frame the usual way.
      ReadFrame();
      left[done] = samples[0];
      if (channels_ == 2) right[done] = samples[1];
      ++done;
      continue;
    }
    const int take = std::min(ready, count - done);
    const float* block = block_.get() + next;
    if (channels_ == 2) {
      for (int k = 0; k < take; ++k) {
        left[done + k] = block[2 * k];
        right[done + k] = block[2 * k + 1];
      }
    } else {
      std::memcpy(left + done, block, static_cast<size_t>(take) * sizeof(float));
    }
    lastIndex = next + take * channels_ - 1;
    done += take;
    samples[0] = left[done - 1];
    if (channels_ == 2) samples[1] = right[done - 1];
  }
}

void SoundStream::WriteFrames(const float* left, const float* right, int count) {
  int done = 0;
  while (done < count) {
    int next = lastIndex + 1;
    if (next >= bufferLength) {
      flushBlock(bufferLength);
      next = 0;
    }
    const int take = std::min((bufferLength - next) / channels_, count - done);
    float* block = block_.get() + next;
    if (channels_ == 2) {
      for (int k = 0; k < take; ++k) {
        block[2 * k] = left[done + k];
        block[2 * k + 1] = right[done + k];
      }
    } else {
      std::memcpy(block, left + done, static_cast<size_t>(take) * sizeof(float));
    }
    lastIndex = next + take * channels_ - 1;
    done += take;
  }
}

int64_t SoundStream::nextSample() const {
  return bufferLength == 0 ? loadPos_ : loadPos_ - bufferLength + lastIndex + 1;
}

void SoundStream::Skip(int64_t frames) {
  assert(mode == kReaderMode && "Skip is for readers");
  if (mode != kReaderMode) return;
  const int64_t move = std::clamp(frames, -kPositionLimit, kPositionLimit) * channels_;
  const int64_t target = std::clamp(nextSample() + move, -kPositionLimit, kPositionLimit);
  const int64_t inData = std::clamp<int64_t>(target, 0, total_);
  file->Seek(inData, SoundFile::kFromStart);
  loadPos_ = target;
  remaining = total_ - inData;
  lastIndex = bufferLength - 1;  // the next ReadFrame loads from the new position
}

void SoundStream::Close() {
  if (closed_) return;
  closed_ = true;
  if (mode != kWriterMode) {
    file->Close();
    return;
  }
  // The file is finished even when the last block cannot be written; the first
  // error is the one raised.
  std::exception_ptr failure;
  if (lastIndex >= 0 && !writeFailed_) {
    try {
      flushBlock(lastIndex + 1);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    file->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}
