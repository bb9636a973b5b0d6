// The writer: file layout, last block, finishing, and its failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

std::string errorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const BaseError& error) {
    return error.what();
  }
  return "(no error)";
}

// Written files, field by field, for each width.
struct LayoutCase {
  const char* name;
  int channels;
  int bits;
  int frames;
  size_t fileLength;
  uint32_t riffSize;
  uint32_t formatTag;
  uint32_t blockAlign;
  uint32_t bytesPerSecond;
  uint32_t dataSize;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class WrittenLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WrittenLayout, HasTheFieldsOfItsFormat) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("out.wav");
  writeAllSamples(path, c.channels, c.bits,
                  std::vector<float>(static_cast<size_t>(c.frames * c.channels), 0.25f), 2048,
                  44100);
  const std::string b = fileBytes(path);
  ASSERT_EQ(b.size(), c.fileLength);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le32At(b, 4), c.riffSize);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32At(b, 16), 16u);
  EXPECT_EQ(le16At(b, 20), c.formatTag);
  EXPECT_EQ(le16At(b, 22), static_cast<uint32_t>(c.channels));
  EXPECT_EQ(le32At(b, 24), 44100u);
  EXPECT_EQ(le32At(b, 28), c.bytesPerSecond);
  EXPECT_EQ(le16At(b, 32), c.blockAlign);
  EXPECT_EQ(le16At(b, 34), static_cast<uint32_t>(c.bits));
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le32At(b, 40), c.dataSize);
  if (c.dataSize % 2 != 0) {
    EXPECT_EQ(b.back(), '\0') << "pad byte";
  }
}

const LayoutCase kLayouts[] = {
    {"Stereo16BitThreeFrames", 2, 16, 3, 56, 48, 1, 4, 176400, 12},
    {"Mono32BitIsFloat", 1, 32, 3, 56, 48, 3, 4, 176400, 12},
    {"Mono8BitGetsAPadByte", 1, 8, 3, 48, 40, 1, 1, 44100, 3},
    {"Stereo24BitThreeBytesASample", 2, 24, 3, 62, 54, 1, 6, 264600, 18},
    {"Mono24BitOddDataIsPadded", 1, 24, 3, 54, 46, 1, 3, 132300, 9},
    {"EmptyWriterLeavesAValidHeader", 2, 16, 0, 44, 36, 1, 4, 176400, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, WrittenLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundStreamWriter, WritesWholeBlocksAndTheLastPartialOneOnClose) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  SoundStream writer(path, kRiffType, 1, 8000, 16, 4);
  const float values[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  for (const float& v : values) writer.WriteFrame(&v, nullptr);
  EXPECT_EQ(writer.file->totalSamples, 4) << "one block of four written, one sample held";
  EXPECT_EQ(writer.lastIndex, 0);
  writer.Close();
  EXPECT_EQ(storedValues(path, 16), (std::vector<int64_t>{0, 3277, 6553, 9830, 13107}));
}

TEST(SoundStreamWriter, DestructorFinishesAnUnclosedFile) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  {
    SoundStream writer(path, kRiffType, 2, 8000, 16, 2048);
    const float left = 1.0f;
    const float right = -1.0f;
    for (int i = 0; i < 3; ++i) writer.WriteFrame(&left, &right);
  }
  EXPECT_EQ(readAllSamples(path), (std::vector<float>{1.0f, -32766 / 32767.0f, 1.0f,
                                                      -32766 / 32767.0f, 1.0f, -32766 / 32767.0f}));
  EXPECT_EQ(le32At(fileBytes(path), 4), 48u);
}

TEST(SoundStreamWriter, CloseTwiceIsHarmless) {
  TempDir dir;
  SoundStream writer(dir.file("out.wav"), kRiffType, 1, 8000, 8, 16);
  const float v = 0.5f;
  writer.WriteFrame(&v, nullptr);
  writer.Close();
  EXPECT_NO_THROW(writer.Close());
  EXPECT_EQ(storedValues(dir.file("out.wav"), 8), (std::vector<int64_t>{192}));
}

TEST(SoundStreamWriter, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  writeAllSamples(path, 1, 16, std::vector<float>(1000, 0.5f));
  writeAllSamples(path, 1, 16, {0.25f});
  EXPECT_EQ(fileBytes(path).size(), 46u);
}

struct RefusedFormat {
  const char* name;
  int channels;
  int rate;
  int bits;
  const char* message;  // %s is the path
};

void PrintTo(const RefusedFormat& c, std::ostream* os) {
  *os << c.name;
}

class WriterRefuses : public testing::TestWithParam<RefusedFormat> {};

TEST_P(WriterRefuses, BeforeTouchingAnExistingFile) {
  const RefusedFormat& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("keep.wav");
  writeAllSamples(path, 1, 16, {0.5f, 0.25f});
  const std::string before = fileBytes(path);
  const std::string text =
      errorText([&] { SoundStream writer(path, kRiffType, c.channels, c.rate, c.bits, 2048); });
  EXPECT_EQ(text, BaseError::formatMessage(c.message, path));
  EXPECT_EQ(fileBytes(path), before);
}

const RefusedFormat kRefusedFormats[] = {
    {"TwelveBits", 1, 8000, 12, "%s 's bit rate not supported."},
    {"SixtyFourBits", 2, 8000, 64, "%s 's bit rate not supported."},
    {"ThreeChannels", 3, 8000, 16, "%s must have one or two channels."},
    {"NoChannels", 0, 8000, 16, "%s must have one or two channels."},
    {"RateZero", 1, 0, 16, "%s has an invalid sample rate."},
};

INSTANTIATE_TEST_SUITE_P(Formats, WriterRefuses, testing::ValuesIn(kRefusedFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundStreamWriter, AFileThatCannotBeCreatedFailsToOpen) {
  TempDir dir;
  const std::string path = dir.file("no/such/dir/out.wav");
  EXPECT_EQ(errorText([&] { SoundStream writer(path, kRiffType, 1, 8000, 16, 2048); }),
            "Failed to open " + path + " .");
}

// The data limit keeps the 32-bit size fields from wrapping; lowered here so it
// is reached in a few frames. Stereo 16-bit frames are 4 bytes.
struct LimitCase {
  const char* name;
  int64_t limitBytes;
  int framesKept;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterAtTheDataLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(WriterAtTheDataLimit, StopsWithItsWriteErrorAndLeavesAValidFile) {
  const LimitCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("full.wav");
  std::string text = "(no error)";
  int written = 0;
  try {
    SoundStream writer(path, kRiffType, 2, 8000, 16, 4);
    dynamic_cast<WavFile&>(*writer.file).maxDataBytes = c.limitBytes;
    for (; written < 100; ++written) {
      const float left = 0.5f;
      const float right = -0.5f;
      writer.WriteFrame(&left, &right);
    }
    writer.Close();
  } catch (const BaseError& error) {
    text = error.what();
  }
  EXPECT_EQ(text, "Failed to write to " + path + " .");
  EXPECT_LT(written, 100);
  SoundStream reader(path, kRiffType, 8000);
  EXPECT_EQ(reader.file->frameCount, c.framesKept);
  EXPECT_EQ(le32At(fileBytes(path), 4), 36u + 4u * c.framesKept);
}

const LimitCase kLimits[] = {
    {"BlockEndsExactlyAtTheLimit", 8, 2},
    {"PartOfABlockFits", 12, 3},
    {"LessThanAFrameLeft", 10, 2},
};

INSTANTIATE_TEST_SUITE_P(Limits, WriterAtTheDataLimit, testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavFileWriter, AnyByteCountIsRefusedPastTheRealLimit) {
  // The real limit: 36 + data + pad must fit the 32-bit RIFF size.
  EXPECT_LE(WavFile::kMaxDataBytes + 1 + 36, int64_t{0xFFFFFFFF});
  EXPECT_GT(WavFile::kMaxDataBytes + 2 + 36, int64_t{0xFFFFFFFF});
}

// /dev/full accepts the open and fails every write that reaches the device.
TEST(SoundStreamWriter, CloseRaisesAFailedWriteAndTheDestructorDoesNot) {
  const std::string path = "/dev/full";
  if (::access(path.c_str(), W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(errorText([&] {
              SoundStream writer(path, kRiffType, 1, 8000, 16, 16);
              const float v = 0.5f;
              writer.WriteFrame(&v, nullptr);
              writer.Close();
            }),
            "Failed to write to /dev/full .");
  EXPECT_NO_THROW({
    SoundStream writer(path, kRiffType, 1, 8000, 16, 16);
    const float v = 0.5f;
    writer.WriteFrame(&v, nullptr);
  });
}

}  // namespace
