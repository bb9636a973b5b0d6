// Stored samples to floats and back, for every width the files carry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"

namespace {

// A quiet NaN, for checking what each writer stores for it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One stored-to-float case. `tag` is the WAVE format tag (1 for integer PCM, 3 for IEEE float),
// `stored` the raw little-endian bytes of the data chunk, and `expected` the floats the reader
// must give.
struct ReadCase {
  const char* name;
  std::string fmtChunkOf;  // "plain" or "extensible"
  int tag;
  int bits;
  std::string stored;
  std::vector<float> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class StoredToFloat : public testing::TestWithParam<ReadCase> {};

TEST_P(StoredToFloat, ReadsExactly) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("in.wav");
  WavBuilder wav;
  if (c.fmtChunkOf == "extensible") {
    wav.fmtExtensible(c.tag, 1, 8000, c.bits);
  } else {
    wav.fmt(c.tag, 1, 8000, c.bits);
  }
  wav.data(c.stored).write(path);

  const std::vector<float> got = readAllSamples(path);
  ASSERT_EQ(got.size(), c.expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // Comparing bit patterns makes −0.0 differ from 0.0 and asks for exact values, not near ones.
    EXPECT_EQ(floatBits(got[i]), floatBits(c.expected[i]))
        << "sample " << i << ": got " << got[i] << ", want " << c.expected[i];
  }
}

// 8-bit reads as (b − 128) / 128, so 192 gives 0.5. 16-bit divides by 32767, so −32768 reads
// slightly below −1. 24-bit divides by 2^23 and 32-bit integer by 2^31. With an extensible fmt,
// tag 1 at 32 bits is integer and tag 3 is float.
const ReadCase kReadCases[] = {
    {"Unsigned8BitCentredOn128",
     "plain",
     1,
     8,
     WavBuilder::u8({0, 128, 255, 1, 192}),
     {-1.0f, 0.0f, 127.0f / 128.0f, -127.0f / 128.0f, 0.5f}},
    {"Signed16BitOver32767",
     "plain",
     1,
     16,
     WavBuilder::pcm16({0, 32767, -32767, -32768, 1, 16384}),
     {0.0f, 1.0f, -1.0f, -32768.0f / 32767.0f, 1.0f / 32767.0f, 16384.0f / 32767.0f}},
    {"ThreeByte24BitOver2To23",
     "plain",
     1,
     24,
     WavBuilder::pcm24({0, 8388607, -8388608, 1, -1, 0x123456}),
     {0.0f, 8388607.0f / 8388608.0f, -1.0f, 1.0f / 8388608.0f, -1.0f / 8388608.0f,
      static_cast<float>(0x123456) / 8388608.0f}},
    {"Integer32BitOver2To31",
     "plain",
     1,
     32,
     WavBuilder::pcm32({0, 2147483647, -2147483647 - 1, 1 << 30, -65536, 1}),
     {0.0f, 1.0f, -1.0f, 0.5f, -1.0f / 32768.0f, 1.0f / 2147483648.0f}},
    {"Float32AsStored",
     "plain",
     3,
     32,
     WavBuilder::float32({0.25f, -3.0f, 1e-30f, 1.5f}),
     {0.25f, -3.0f, 1e-30f, 1.5f}},
    {"ExtensiblePcm16LikePlain",
     "extensible",
     1,
     16,
     WavBuilder::pcm16({32767, -32768}),
     {1.0f, -32768.0f / 32767.0f}},
    {"ExtensiblePcm24LikePlain",
     "extensible",
     1,
     24,
     WavBuilder::pcm24({-8388608, 4194304}),
     {-1.0f, 0.5f}},
    {"ExtensiblePcm32IsInteger", "extensible", 1, 32, WavBuilder::pcm32({1 << 30}), {0.5f}},
    {"ExtensibleFloat32IsFloat", "extensible", 3, 32, WavBuilder::float32({0.75f}), {0.75f}},
};

INSTANTIATE_TEST_SUITE_P(Widths, StoredToFloat, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  int bits;
  std::vector<float> samples;
  // Values as the integer read back from the file, for 32 bits the float's bit pattern.
  std::vector<int64_t> stored;  // 32-bit: raw bit patterns
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class FloatToStored : public testing::TestWithParam<WriteCase> {};

TEST_P(FloatToStored, WritesExactly) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("out.wav");
  writeAllSamples(path, 1, c.bits, c.samples);
  EXPECT_EQ(storedValues(path, c.bits), c.stored);
}

const WriteCase kWriteCases[] = {
    // trunc(x * 128 + 128.5), clamped to the byte.
    {"Unsigned8BitClampedToByte",
     8,
     {-1.0f, 0.0f, 127.0f / 128.0f, 1.0f, -2.0f, 0.5f, -0.5f, kNaN, 2.0f},
     {0, 128, 255, 255, 0, 192, 64, 128, 255}},
    // trunc(x * 32767 +- 0.5), half away from zero, clamped to -32768..32767.
    {"Signed16BitRoundsHalfAwayFromZero",
     16,
     {1.0f, -1.0f, 0.5f, 2.0f, -2.0f, 0.0f, -0.5f, 1.0f / 32767.0f, -1.0f / 32767.0f, -1e-6f, -0.0f,
      -32768.0f / 32767.0f, kNaN},
     {32767, -32767, 16384, 32767, -32768, 0, -16384, 1, -1, 0, 0, -32768, 0}},
    // x * 2^23 rounded to nearest with ties to even, then clamped.
    {"ThreeByte24BitRoundsHalfToEven",
     24,
     {1.0f, -1.0f, 0.5f, 0.5f / 8388608.0f, 1.5f / 8388608.0f, -2.5f / 8388608.0f,
      -1.5f / 8388608.0f, 2.0f, -2.0f, kNaN},
     {8388607, -8388608, 4194304, 0, 2, -2, -2, 8388607, -8388608, 0}},
    {"Float32BitForBit",
     32,
     {0.25f, -3.0f, 1e-30f, 1.0f},
     {floatBits(0.25f), floatBits(-3.0f), floatBits(1e-30f), floatBits(1.0f)}},
};

INSTANTIATE_TEST_SUITE_P(Widths, FloatToStored, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reference for the 16-bit writer, computed the slow way in long double.
int64_t reference16(float x) {
  if (std::isnan(x)) return 0;
  // Long double holds x × 32767 exactly, so this reference has no rounding of its own before the
  // truncation. Infinities and 1e30 clamp to the ends.
  const long double half = x < 0 ? -0.5L : 0.5L;
  const long double v = std::trunc(static_cast<long double>(x) * 32767.0L + half);
  return static_cast<int64_t>(std::fmax(-32768.0L, std::fmin(32767.0L, v)));
}

TEST(SixteenBitWriter, MatchesReferenceOnRandomAndNearTieInputs) {
  // A fixed seed gives the same samples on every run.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
  std::vector<float> samples;
  for (int i = 0; i < 5000; ++i) samples.push_back(wide(random));
  // Values whose x * 32767 +- 0.5 lies within an ulp of a whole number.
  for (int k = -32768; k <= 32767; k += 97) {
    // Here centre × 32767 − 0.5 is about k − 1, so the rounding lands right on an integer. The two
    // neighbours one ulp away must fall on the correct side.
    const float centre = (static_cast<float>(k) - 0.5f) / 32767.0f;
    samples.push_back(std::nextafter(centre, -2.0f));
    samples.push_back(centre);
    samples.push_back(std::nextafter(centre, 2.0f));
  }
  samples.push_back(-0.0f);
  samples.push_back(std::numeric_limits<float>::infinity());
  samples.push_back(-std::numeric_limits<float>::infinity());
  samples.push_back(1e30f);
  samples.push_back(std::numeric_limits<float>::quiet_NaN());
  samples.push_back(0.25f);
  TempDir dir;
  const std::string path = dir.file("out.wav");
  // Blocks of 8k + 7 samples run the eight-wide loop, the four-wide one and
  // the scalar tail; blocks of 4 only the four-wide one.
  for (const int block : {1023, 15, 4}) {
    // 1023 is 8 × 127 + 7, and 15 is 8 + 4 + 3.
    writeAllSamples(path, 1, 16, samples, block);
    const std::vector<int64_t> stored = storedValues(path, 16);
    ASSERT_EQ(stored.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(stored[i], reference16(samples[i]))
          << "block " << block << ", sample " << i << " = " << samples[i];
    }
  }
}

// Reading a value and writing it back gives the value itself at every width.
TEST(RoundTrip, EveryEightBitValueSurvives) {
  std::vector<int> all;
  for (int b = 0; b < 256; ++b) all.push_back(b);
  TempDir dir;
  WavBuilder().fmt(1, 1, 8000, 8).data(WavBuilder::u8(all)).write(dir.file("in.wav"));
  // Every byte value is read to a float and written back at 8 bits.
  writeAllSamples(dir.file("out.wav"), 1, 8, readAllSamples(dir.file("in.wav")));
  const std::vector<int64_t> back = storedValues(dir.file("out.wav"), 8);
  ASSERT_EQ(back.size(), all.size());
  for (int b = 0; b < 256; ++b) EXPECT_EQ(back[b], b);
}

TEST(RoundTrip, EverySixteenBitValueSurvivesByteForByte) {
  std::vector<int> all;
  for (int s = -32768; s <= 32767; ++s) all.push_back(s);
  const std::string stored = WavBuilder::pcm16(all);
  TempDir dir;
  // All 65536 values as 32768 stereo frames, including −32768, which reads below −1.0.
  WavBuilder().fmt(1, 2, 8000, 16).data(stored).write(dir.file("in.wav"));
  // Blocks of 1022 samples run the four-wide loop and its scalar tail.
  writeAllSamples(dir.file("out.wav"), 2, 16, readAllSamples(dir.file("in.wav")), 1022);
  const std::string out = fileBytes(dir.file("out.wav"));
  const DataChunk data = findDataChunk(out);
  ASSERT_EQ(data.size, stored.size());
  for (size_t i = 0; i < all.size(); ++i) {
    // Byte-for-byte within the data chunk, so the round trip must give back every stored value
    // unchanged.
    ASSERT_EQ(out.compare(data.offset + 2 * i, 2, stored, 2 * i, 2), 0) << "stored " << all[i];
  }
}

TEST(RoundTrip, TwentyFourBitValuesSurviveExactly) {
  std::vector<int32_t> values = {-8388608, -8388607, -1, 0, 1, 8388606, 8388607};
  // Steps of 4099 cover the range along with both extremes and the values around zero.
  for (int32_t v = -8388608; v < 8388607; v += 4099) values.push_back(v);
  TempDir dir;
  WavBuilder().fmt(1, 1, 8000, 24).data(WavBuilder::pcm24(values)).write(dir.file("in.wav"));
  writeAllSamples(dir.file("out.wav"), 1, 24, readAllSamples(dir.file("in.wav")));
  const std::vector<int64_t> back = storedValues(dir.file("out.wav"), 24);
  ASSERT_EQ(back, std::vector<int64_t>(values.begin(), values.end()));
}

}  // namespace
