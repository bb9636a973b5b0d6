// The writer: file layout, last block, finishing, and its failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

// Runs the action and returns the text of the BaseError it throws, or "(no error)", so tests
// compare messages as plain strings; other exceptions pass through.
std::string errorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const BaseError& error) {
    return error.what();
  }
  return "(no error)";
}

// Written files, field by field, for each width: RIFF, a JUNK chunk kept for a
// ds64, "fmt " (18 bytes and a "fact" for float), then "data".
struct LayoutCase {
  const char* name;
  int channels;
  int bits;
  int frames;
  // Expected sizes: fileLength is the whole file, riffSize is fileLength - 8, and dataSize is
  // frames times blockAlign.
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
  EXPECT_EQ(b.substr(8, 8), "WAVEJUNK");
  // The JUNK chunk's 28 zero bytes fill offsets 20 to 47, the space kept for a ds64.
  EXPECT_EQ(le32At(b, 16), 28u);
  EXPECT_EQ(b.substr(20, 28), std::string(28, '\0'));
  EXPECT_EQ(b.substr(48, 4), "fmt ");
  const bool isFloat = c.formatTag == 3;
  // Float formats get an 18-byte fmt chunk whose last two bytes are cbSize.
  EXPECT_EQ(le32At(b, 52), isFloat ? 18u : 16u);
  EXPECT_EQ(le16At(b, 56), c.formatTag);
  EXPECT_EQ(le16At(b, 58), static_cast<uint32_t>(c.channels));
  EXPECT_EQ(le32At(b, 60), 44100u);
  EXPECT_EQ(le32At(b, 64), c.bytesPerSecond);
  EXPECT_EQ(le16At(b, 68), c.blockAlign);
  EXPECT_EQ(le16At(b, 70), static_cast<uint32_t>(c.bits));
  // 72 is 12 bytes of RIFF header, 36 of JUNK chunk and 24 of a 16-byte fmt chunk with its header.
  size_t data = 72;
  if (isFloat) {
    EXPECT_EQ(le16At(b, 72), 0u) << "cbSize";
    EXPECT_EQ(b.substr(74, 4), "fact");
    EXPECT_EQ(le32At(b, 78), 4u);
    EXPECT_EQ(le32At(b, 82), static_cast<uint32_t>(c.frames)) << "frames, not samples";
    // Float moves data to 86: two bytes of cbSize plus a 12-byte fact chunk.
    data = 86;
  }
  EXPECT_EQ(b.substr(data, 4), "data");
  EXPECT_EQ(le32At(b, data + 4), c.dataSize);
  // An odd data size is followed by one pad byte that the size does not count.
  EXPECT_EQ(b.size(), data + 8 + c.dataSize + c.dataSize % 2);
  if (c.dataSize % 2 != 0) {
    EXPECT_EQ(b.back(), '\0') << "pad byte";
  }
}

// Example: three stereo 16-bit frames are 12 data bytes, so the file is 72 + 8 + 12 = 92 bytes,
// RIFF size 84, and bytes per second 44100 * 4; three 8-bit mono frames give 3 data bytes plus a
// pad, 84 bytes.
const LayoutCase kLayouts[] = {
    {"Stereo16BitThreeFrames", 2, 16, 3, 92, 84, 1, 4, 176400, 12},
    {"Mono32BitIsFloat", 1, 32, 3, 106, 98, 3, 4, 176400, 12},
    {"Stereo32BitFloatCountsFrames", 2, 32, 2, 110, 102, 3, 8, 352800, 16},
    {"Mono8BitGetsAPadByte", 1, 8, 3, 84, 76, 1, 1, 44100, 3},
    {"Stereo24BitThreeBytesASample", 2, 24, 3, 98, 90, 1, 6, 264600, 18},
    {"Mono24BitOddDataIsPadded", 1, 24, 3, 90, 82, 1, 3, 132300, 9},
    {"EmptyWriterLeavesAValidHeader", 2, 16, 0, 80, 72, 1, 4, 176400, 0},
    {"EmptyFloatWriterCountsNoFrames", 1, 32, 0, 94, 86, 3, 4, 176400, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, WrittenLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundStreamWriter, WritesWholeBlocksAndTheLastPartialOneOnClose) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  // Mono with a block length of four samples, so the fourth frame completes a block that is
  // written at once and the fifth waits in the buffer until Close.
  SoundStream writer(path, kRiffType, 1, 8000, 16, 4);
  const float values[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  for (const float& v : values) writer.WriteFrame(&v, nullptr);
  EXPECT_EQ(writer.file->totalSamples, 4) << "one block of four written, one sample held";
  EXPECT_EQ(writer.lastIndex, 0);
  writer.Close();
  // Values are scaled by 32767 and rounded: 0.1 gives 3276.7, stored as 3277, and 0.2 gives
  // 6553.4, stored as 6553.
  EXPECT_EQ(storedValues(path, 16), (std::vector<int64_t>{0, 3277, 6553, 9830, 13107}));
}

// The writer goes out of scope without Close; its destructor must still write the held frames and
// the sizes.
TEST(SoundStreamWriter, DestructorFinishesAnUnclosedFile) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  {
    SoundStream writer(path, kRiffType, 2, 8000, 16, 2048);
    const float left = 1.0f;
    const float right = -1.0f;
    for (int i = 0; i < 3; ++i) writer.WriteFrame(&left, &right);
  }
  EXPECT_EQ(readAllSamples(path), (std::vector<float>{1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f}));
  // 84 is the 72 header bytes after the RIFF size field plus 12 data bytes for three stereo 16-bit
  // frames.
  EXPECT_EQ(le32At(fileBytes(path), 4), 84u);
}

TEST(SoundStreamWriter, CloseTwiceIsHarmless) {
  TempDir dir;
  SoundStream writer(dir.file("out.wav"), kRiffType, 1, 8000, 8, 16);
  const float v = 0.5f;
  writer.WriteFrame(&v, nullptr);
  writer.Close();
  EXPECT_NO_THROW(writer.Close());
  // 0.5 in unsigned 8-bit is stored as 128 + 64 = 192, and the second Close leaves it as written.
  EXPECT_EQ(storedValues(dir.file("out.wav"), 8), (std::vector<int64_t>{192}));
}

TEST(SoundStreamWriter, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  writeAllSamples(path, 1, 16, std::vector<float>(1000, 0.5f));
  // The second write replaces the first: 82 bytes is the 80-byte header plus one 16-bit sample.
  writeAllSamples(path, 1, 16, {0.25f});
  EXPECT_EQ(fileBytes(path).size(), 82u);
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

// Each refused format must throw from the constructor while the existing file keeps its old bytes.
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

TEST(SoundStreamWriter, AFileThatCannotBeCreatedOrWrittenSaysWhy) {
  TempDir dir;
  const std::string noFolder = dir.file("no/such/dir/out.wav");
  const std::string tooLong = dir.file("long.wav");
  struct Case {
    std::string path;
    rlim_t sizeLimit;  // 0: none
    std::string message;
  };
  // 1000 samples at 16 bits are 2000 data bytes, more than the 1000-byte limit in the third case.
  const Case cases[] = {
      {noFolder, 0, "Failed to open " + noFolder + " . (No such file or directory)"},
      {dir.path(), 0, "Failed to open " + dir.path() + " . (Is a directory)"},
      {tooLong, 1000, "Failed to write to " + tooLong + " . (File too large)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorText([&] {
                std::optional<FileSizeLimit> limit;
                // Emplaced inside the lambda, the limit exists only during this write and ends
                // with the lambda's scope.
                if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
                writeAllSamples(c.path, 1, 16, std::vector<float>(1000, 0.5f));
              }),
              c.message);
  }
}

// /dev/full accepts the open and fails every write that reaches the device.
TEST(SoundStreamWriter, CloseRaisesAFailedWriteAndTheDestructorDoesNot) {
  const std::string path = "/dev/full";
  // Skipped where /dev/full is missing or not writable.
  if (::access(path.c_str(), W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(errorText([&] {
              // Close must surface the failed write as a BaseError with the system's reason.
              SoundStream writer(path, kRiffType, 1, 8000, 16, 16);
              const float v = 0.5f;
              writer.WriteFrame(&v, nullptr);
              writer.Close();
            }),
            "Failed to write to /dev/full . (No space left on device)");
  // Without Close, the destructor finishes the file and must not throw, even though the writes
  // fail.
  EXPECT_NO_THROW({
    SoundStream writer(path, kRiffType, 1, 8000, 16, 16);
    const float v = 0.5f;
    writer.WriteFrame(&v, nullptr);
  });
}

}  // namespace
