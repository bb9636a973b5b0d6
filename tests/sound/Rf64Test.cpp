// Files past the RF64 threshold: the writer's switch (with the threshold lowered
// through its variable) and the reader's 64-bit sizes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

// Sets the threshold variable while it lives (unset: std::nullopt).
class ThresholdVariable {
 public:
  explicit ThresholdVariable(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(WavFile::kRf64ThresholdVariable, value->c_str(), 1);
    } else {
      ::unsetenv(WavFile::kRf64ThresholdVariable);
    }
  }
  ~ThresholdVariable() { ::unsetenv(WavFile::kRf64ThresholdVariable); }
  ThresholdVariable(const ThresholdVariable&) = delete;
  ThresholdVariable& operator=(const ThresholdVariable&) = delete;
};

std::vector<float> ramp(int samples) {
  std::vector<float> values;
  for (int i = 0; i < samples; ++i) values.push_back(static_cast<float>(i % 200 - 100) / 101.0f);
  return values;
}

struct SwitchCase {
  const char* name;
  int channels;
  int bits;
  int frames;
  int blockLength;
  // The threshold, as bytes from the finished file's length.
  int64_t thresholdFromLength;
  bool rf64;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterPastTheThreshold : public testing::TestWithParam<SwitchCase> {};

TEST_P(WriterPastTheThreshold, BecomesRf64WithTheRealSizes) {
  const SwitchCase& c = GetParam();
  const bool isFloat = c.bits == 32;
  const int64_t dataBytes = int64_t{c.frames} * c.channels * (c.bits / 8);
  const int64_t length = (isFloat ? 94 : 80) + dataBytes + dataBytes % 2;
  const std::vector<float> samples = ramp(c.frames * c.channels);
  TempDir dir;
  const std::string plain = dir.file("plain.wav");
  const std::string path = dir.file("out.wav");
  writeAllSamples(plain, c.channels, c.bits, samples, c.blockLength);
  {
    ThresholdVariable threshold(std::to_string(length + c.thresholdFromLength));
    writeAllSamples(path, c.channels, c.bits, samples, c.blockLength);
  }

  // The plain file with the fields RF64 changes: the id, the JUNK turned into
  // ds64 (RIFF size, data size, frames, no table), 0xFFFFFFFF in the 32-bit sizes.
  std::string expected = fileBytes(plain);
  ASSERT_EQ(static_cast<int64_t>(expected.size()), length);
  if (c.rf64) {
    const std::string all = WavBuilder::le32(0xFFFFFFFF);
    expected.replace(0, 8, "RF64" + all);
    expected.replace(12, 36,
                     "ds64" + WavBuilder::le32(28) + WavBuilder::le64(length - 8) +
                         WavBuilder::le64(dataBytes) + WavBuilder::le64(c.frames) +
                         WavBuilder::le32(0));
    expected.replace(isFloat ? 90 : 76, 4, all);  // data size
    if (isFloat) expected.replace(82, 4, all);    // fact
  }
  EXPECT_EQ(fileBytes(path), expected);

  SoundStream reader(path, kRiffType, 8000);
  EXPECT_EQ(reader.file->frameCount, c.frames);
  EXPECT_EQ(readAllSamples(path), readAllSamples(plain));
}

const SwitchCase kSwitchCases[] = {
    {"Stereo16BitOneByteOver", 2, 16, 1000, 2048, -1, true},
    {"Stereo16BitExactlyAtTheThreshold", 2, 16, 1000, 2048, 0, false},
    {"Stereo16BitBelowTheThreshold", 2, 16, 1000, 2048, 1, false},
    // 999 bytes of data and a pad byte: the pad byte counts.
    {"Mono8BitPadByteTakesItOver", 1, 8, 999, 2048, -1, true},
    {"Mono8BitPaddedExactlyAtTheThreshold", 1, 8, 999, 2048, 0, false},
    {"StereoFloatOver", 2, 32, 500, 2048, -1, true},
    {"StereoFloatExactlyAtTheThreshold", 2, 32, 500, 2048, 0, false},
    {"Mono24BitFarOver", 1, 24, 300, 2048, -500, true},
    // Blocks of 64 samples, 128 bytes; the threshold falls 50 bytes into the sixth.
    {"ThresholdInTheMiddleOfABlock", 2, 16, 1000, 64, -(4000 - 5 * 128 - 50), true},
};

INSTANTIATE_TEST_SUITE_P(Thresholds, WriterPastTheThreshold, testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rf64ThresholdVariable, IsTakenOnlyAsAWholeNumberBelowFourGiB) {
  constexpr int64_t kFourGiB = int64_t{1} << 32;
  struct Case {
    std::optional<std::string> value;
    int64_t threshold;
  };
  const Case cases[] = {
      {std::nullopt, kFourGiB}, {"100", 100},       {"0", 0},
      {"", kFourGiB},           {"abc", kFourGiB},  {"12x", kFourGiB},
      {"-5", kFourGiB},         {" 100", kFourGiB}, {"99999999999999999999", kFourGiB},
      {"8589934592", kFourGiB},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ThresholdVariable threshold(c.value);
    SoundStream writer(dir.file("out.wav"), kRiffType, 1, 8000, 16, 2048);
    EXPECT_EQ(dynamic_cast<WavFile&>(*writer.file).rf64ThresholdBytes, c.threshold)
        << (c.value ? "\"" + *c.value + "\"" : "unset");
  }
}

// A sparse file stands for a long recording: the data chunk's size past 4 GiB
// comes from ds64, and the chunk after it is not read as samples.
TEST(Rf64Reader, ReadsADataChunkPastFourGiBToItsLastFrame) {
  constexpr int64_t kDataBytes = (int64_t{5} << 30) + 12;
  constexpr int64_t kFrames = kDataBytes / 4;
  TempDir dir;
  for (const char* id : {"RF64", "BW64"}) {
    const std::string path = dir.file(std::string(id) + ".wav");
    WavBuilder()
        .riffId(id)
        .riffSize(0xFFFFFFFF)
        .ds64(kDataBytes + 100, kDataBytes, kFrames)
        .fmt(1, 2, 44100, 16)
        .raw("data" + WavBuilder::le32(0xFFFFFFFF))
        .raw(WavBuilder::pcm16({1000, -1000}))
        .write(path);
    const off_t dataOffset = 12 + 36 + 24 + 8;
    const std::string tail =
        WavBuilder::pcm16({-32768, 32767}) + "LIST" + WavBuilder::le32(4) + "INFO";
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const bool made = ::pwrite(fd, tail.data(), tail.size(), dataOffset + kDataBytes - 4) ==
                      static_cast<ssize_t>(tail.size());
    ::close(fd);
    ASSERT_TRUE(made) << "the file system cannot hold a sparse 5 GiB file";

    SoundStream reader(path, kRiffType, 8000);
    EXPECT_EQ(reader.file->frameCount, kFrames) << id;
    reader.ReadFrame();
    EXPECT_EQ(reader.samples[0], 1000 / 32767.0f) << id;
    EXPECT_EQ(reader.samples[1], -1000 / 32767.0f) << id;
    reader.Skip(kFrames - 2);
    reader.ReadFrame();
    EXPECT_EQ(reader.samples[0], -32768 / 32767.0f) << id;
    EXPECT_EQ(reader.samples[1], 1.0f) << id;
    reader.ReadFrame();
    EXPECT_EQ(reader.samples[0], 0.0f) << id << ": past the end";
    ::unlink(path.c_str());
  }
}

}  // namespace
