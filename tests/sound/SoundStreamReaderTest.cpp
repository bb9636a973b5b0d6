// The reader's blocks, its end of data and its frame position.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "sound/SoundStream.h"

namespace {

// Stereo 16-bit frames whose left sample is 100 * (frame + 1) and right the
// negative, so every frame read tells where the reader is.
class NumberedStereo : public testing::Test {
 protected:
  // Fills frame f with 100 * (f + 1) on the left and its negative on the right, so makeFile(3)
  // stores 100, -100, 200, -200, 300, -300 as 16-bit stereo PCM at 8000 Hz.
  void makeFile(int frames) {
    std::vector<int> values;
    for (int f = 0; f < frames; ++f) {
      values.push_back(100 * (f + 1));
      values.push_back(-100 * (f + 1));
    }
    // The builder's 44-byte header comes before the samples, which is where the byte positions
    // expected below start counting.
    WavBuilder().fmt(1, 2, 8000, 16).data(WavBuilder::pcm16(values)).write(path);
  }

  // The frame a reader holds: its number, or -1 for a frame of zeros.
  static int frameNumber(const SoundStream& reader) {
    // Undoes the reader's scaling by 32767: frame 2 holds 300, read as 300 / 32767, which scales
    // back to 300, divides to 3 and returns 2.
    const float left = reader.samples[0] * 32767.0f;
    const float right = reader.samples[1] * 32767.0f;
    // No stored frame is zero, since values start at 100, so a zero pair can only come from
    // reading outside the data.
    if (left == 0.0f && right == 0.0f) return -1;
    // Left must mirror right; a mismatch means the two channels were taken from different frames.
    EXPECT_NEAR(left, -right, 1e-3);
    return static_cast<int>(std::lround(left / 100.0f)) - 1;
  }

  // Declared before path because members are built in declaration order and path calls dir.file,
  // which needs dir built first.
  TempDir dir;
  std::string path = dir.file("numbered.wav");
};

// A block length of 8000 holds the whole file at once, and the twenty extra reads check that the
// end keeps giving zeros.
TEST_F(NumberedStereo, ReadsEveryFrameThenZerosAnyNumberOfTimes) {
  makeFile(3);
  SoundStream reader(path, kRiffType, 8000);
  EXPECT_EQ(reader.file->frameCount, 3);
  for (int f = 0; f < 3; ++f) {
    reader.ReadFrame();
    EXPECT_EQ(frameNumber(reader), f);
  }
  for (int extra = 0; extra < 20; ++extra) {
    reader.ReadFrame();
    EXPECT_EQ(frameNumber(reader), -1) << "read " << extra << " past the end";
  }
}

// Eight samples are four stereo frames and ten frames are 20 samples, so blocks load at frames 0,
// 4 and 8 with 8, 8 and 4 samples; each block of n samples moves the position by 2n bytes and
// lowers remaining by n, e.g. 44 + 16 and 12 after the first.
TEST_F(NumberedStereo, LoadsBlocksOfEightEightAndFourSamples) {
  makeFile(10);
  SoundStream reader(path, kRiffType, 8);
  struct Expect {
    int frame;          // after reading this frame (from 0)
    int bufferLength;   // samples in the block
    int64_t remaining;  // samples not yet loaded
    int64_t position;   // bytes of the file consumed
  };
  const Expect expected[] = {
      {0, 8, 12, 44 + 16}, {3, 8, 12, 44 + 16}, {4, 8, 4, 44 + 32},
      {7, 8, 4, 44 + 32},  {8, 4, 0, 44 + 40},  {9, 4, 0, 44 + 40},
  };
  int frame = 0;
  for (const Expect& e : expected) {
    // Reads up to and including e.frame, checking every frame on the way, before the block fields
    // are compared.
    while (frame <= e.frame) {
      reader.ReadFrame();
      EXPECT_EQ(frameNumber(reader), frame);
      ++frame;
    }
    EXPECT_EQ(reader.bufferLength, e.bufferLength) << "after frame " << e.frame;
    EXPECT_EQ(reader.remaining, e.remaining) << "after frame " << e.frame;
    EXPECT_EQ(reader.file->position, e.position) << "after frame " << e.frame;
  }
  // The eleventh read finds nothing left to load, so the block length itself drops to zero.
  reader.ReadFrame();
  EXPECT_EQ(frameNumber(reader), -1);
  EXPECT_EQ(reader.bufferLength, 0);
  EXPECT_EQ(reader.remaining, 0);
}

// Five samples do not split into stereo frames, so the block is rounded up to six, three frames,
// and seven frames load as blocks of three, three and one.
TEST_F(NumberedStereo, OddBlockLengthIsRoundedUpToWholeFrames) {
  makeFile(7);
  SoundStream reader(path, kRiffType, 5);
  EXPECT_EQ(reader.bufferLength, 6);
  for (int f = 0; f < 7; ++f) {
    reader.ReadFrame();
    EXPECT_EQ(frameNumber(reader), f);
  }
  reader.ReadFrame();
  EXPECT_EQ(frameNumber(reader), -1);
}

// Each block length must give exactly the samples of one large block that reads the whole file,
// for mono and for stereo.
TEST(SoundStreamReader, SamplesDoNotDependOnTheBlockLength) {
  std::vector<int> values;
  for (int i = 0; i < 1001; ++i) values.push_back((i * 7919) % 65536 - 32768);
  TempDir dir;
  for (int channels : {1, 2}) {
    const std::string path = dir.file("in" + std::to_string(channels) + ".wav");
    WavBuilder().fmt(1, channels, 8000, 16).data(WavBuilder::pcm16(values)).write(path);
    const std::vector<float> whole = readAllSamples(path, 8000);
    // Stereo has 1000 frames because the 1001st sample is half a frame and is dropped.
    ASSERT_EQ(whole.size(), channels == 1 ? 1001u : 1000u);
    // The odd lengths 1, 3 and 1001 go through the rounding to whole frames in the stereo file.
    for (int length : {1, 2, 3, 8, 256, 1000, 1001}) {
      EXPECT_EQ(readAllSamples(path, length), whole)
          << channels << " channels, block length " << length;
    }
  }
}

// Reading and skipping in a six-frame file with blocks of two frames, so that
// moves cross blocks. Steps: "r" reads a frame, "s<n>" skips n frames. Each read
// is expected to give the listed frame number (-1: zeros).
struct SkipCase {
  const char* name;
  const char* steps;
  // Frame numbers expected from the reads only, in order; skips add no entry.
  std::vector<int> frames;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderSkip : public NumberedStereo, public testing::WithParamInterface<SkipCase> {};

TEST_P(ReaderSkip, ReadsTheFramesOfTheNewPosition) {
  const SkipCase& c = GetParam();
  makeFile(6);
  // Four samples are two stereo frames, the block size the case list is built around.
  SoundStream reader(path, kRiffType, 4);
  std::istringstream steps(c.steps);
  std::string step;
  std::vector<int> got;
  while (steps >> step) {
    if (step == "r") {
      reader.ReadFrame();
      got.push_back(frameNumber(reader));
    } else {
      // The count after "s" is signed, so "s-3" moves back three frames.
      reader.Skip(std::stoll(step.substr(1)));
    }
  }
  EXPECT_EQ(got, c.frames) << c.steps;
}

// Example: "r s-3 r r r r" reads frame 0, leaving the position at 1, moves to -2, reads zeros at
// -2 and -1, then frames 0 and 1; past the end each read still advances, so three zero reads after
// frame 5 leave the position at 9 and s-4 returns to frame 5. The huge moves reach the 64-bit
// limits and each must leave the reader outside the data.
const SkipCase kSkipCases[] = {
    {"ZeroAfterAReadKeepsTheOrder", "r s0 r r", {0, 1, 2}},
    {"MinusOneRereadsTheFrameJustRead", "r r r s-1 r r", {0, 1, 2, 2, 3}},
    {"ForwardWithinABlock", "s1 r r", {1, 2}},
    {"ForwardAcrossBlocks", "r s3 r r r", {0, 4, 5, -1}},
    {"BackAcrossBlocks", "r r r r r s-4 r r", {0, 1, 2, 3, 4, 1, 2}},
    {"BeforeTheStartReadsZerosThenTheData", "r s-3 r r r r", {0, -1, -1, 0, 1}},
    {"FarBeforeTheStartThenForwardIntoTheData", "s-1000 s1001 r r", {1, 2}},
    {"PastTheEndReadsZeros", "s10 r r", {-1, -1}},
    {"BackFromPastTheEndCountsTheZeroFrames", "s4 r r r r r s-4 r r", {4, 5, -1, -1, -1, 5, -1}},
    {"SkipRightAfterConstructionWorks", "s5 r r", {5, -1}},
    {"BackToTheStartAfterTheEnd", "r r r r r r r s-7 r", {0, 1, 2, 3, 4, 5, -1, 0}},
    {"HugeMovesDoNotWrap",
     "s9223372036854775807 r s-9223372036854775807 r s-4611686018427387904 r",
     {-1, -1, -1}},
};

INSTANTIATE_TEST_SUITE_P(Moves, ReaderSkip, testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundStreamReader, DataChunkLongerThanTheFileIsReadAsFarAsItGoes) {
  TempDir dir;
  const std::string path = dir.file("cut.wav");
  // The data chunk declares 100000 bytes but only six follow, and the frame count reflects only
  // those three samples.
  WavBuilder().fmt(1, 1, 8000, 16).data(WavBuilder::pcm16({1000, 2000, 3000}), 100000).write(path);
  SoundStream reader(path, kRiffType, 8000);
  EXPECT_EQ(reader.file->frameCount, 3);
  EXPECT_EQ(readAllSamples(path),
            (std::vector<float>{1000 / 32767.0f, 2000 / 32767.0f, 3000 / 32767.0f}));
}

TEST(SoundStreamReader, HalfAFrameAtTheEndIsNotRead) {
  TempDir dir;
  const std::string path = dir.file("odd.wav");
  // Five samples over two channels make two and a half frames; the half frame, 500, is never
  // returned and the third read gives zeros.
  WavBuilder().fmt(1, 2, 8000, 16).data(WavBuilder::pcm16({100, 200, 300, 400, 500})).write(path);
  SoundStream reader(path, kRiffType, 2);
  EXPECT_EQ(reader.file->frameCount, 2);
  reader.ReadFrame();
  reader.ReadFrame();
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], 0.0f);
  EXPECT_EQ(reader.samples[1], 0.0f);
}

TEST(SoundStreamReader, MonoFrameLeavesTheRightSlotAlone) {
  TempDir dir;
  const std::string path = dir.file("mono.wav");
  WavBuilder().fmt(1, 1, 8000, 16).data(WavBuilder::pcm16({32767})).write(path);
  SoundStream reader(path, kRiffType, 8000);
  // A value a mono read must not overwrite, so the test can see the right slot was left alone.
  reader.samples[1] = 0.125f;
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], 1.0f);
  EXPECT_EQ(reader.samples[1], 0.125f);
}

// A sparse file whose data chunk holds nearly 4 GiB of 8-bit samples: counts and
// byte positions past 2^31 must not wrap. Takes no disk space.
TEST(SoundStreamReader, CountsAndPositionsAreSixtyFourBit) {
  TempDir dir;
  const std::string path = dir.file("huge.wav");
  // Above 2^31 and just under 2^32; at 8 bits mono each byte is one frame, so frameCount equals
  // this count.
  const uint32_t dataBytes = 0xFFFFFFF0u;
  // Only the data chunk header is written, no samples; the pwrite below extends the file to the
  // full declared size.
  WavBuilder().fmt(1, 1, 8000, 8).raw("data" + WavBuilder::le32(dataBytes)).write(path);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const unsigned char last[2] = {255, 0};
  // Widened to off_t before the addition so 44 + dataBytes is not computed in 32 bits.
  const off_t end = 44 + static_cast<off_t>(dataBytes);
  // Writing bytes 255 and 0 as the last two of the data leaves everything before them a hole.
  const bool made = ::pwrite(fd, last, 2, end - 2) == 2;
  ::close(fd);
  ASSERT_TRUE(made) << "the file system cannot hold a sparse 4 GiB file";

  SoundStream reader(path, kRiffType, 8000);
  EXPECT_EQ(reader.file->frameCount, int64_t{dataBytes});
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], -1.0f);  // a hole reads as byte 0
  // The first read left the reader on frame 1, so skipping dataBytes - 3 lands on frame dataBytes
  // - 2, the byte 255, which as unsigned 8-bit reads as (255 - 128) / 128.
  reader.Skip(int64_t{dataBytes} - 3);
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], 127.0f / 128.0f);
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], -1.0f);
  // After the final byte, 0, the position equals the file's end, a value past 2^32.
  EXPECT_EQ(reader.file->position, end);
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], 0.0f);  // past the end
}

TEST(SoundStreamReader, OnlyTheRiffTypeIsSupported) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  WavBuilder().fmt(1, 1, 8000, 16).data(WavBuilder::pcm16({1})).write(path);
  try {
    // Any type other than kRiffType must be refused by the constructor.
    SoundStream reader(path, 0x20544F4E, 8000);
    FAIL() << "a type other than RIFF was accepted";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()), "File type of " + path + " not supported.");
  }
}

}  // namespace
