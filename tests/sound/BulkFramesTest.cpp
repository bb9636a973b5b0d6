// ReadFrames and WriteFrames against their one-frame-at-a-time forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "sound/SoundStream.h"

namespace {

// Each case sets the block against the chunk: smaller (3 of 8), not dividing it (5 of 7), larger
// (1024 of 256) or one frame, so bulk calls cross block edges at different points.
struct BulkCase {
  int channels;
  int blockLength;  // the stream's block, in samples
  int chunk;        // frames per bulk call
};

class BulkFrames : public testing::TestWithParam<BulkCase> {
 protected:
  // With a chunk of 3 this leaves 2 frames after 333 calls, and with a chunk of 1000 the last call
  // takes one frame.
  static constexpr int kFrames = 1001;

  TempDir dir;
  std::string input = dir.file("in.wav");
};

// Past the end both forms give zeros; a Skip between calls lands alike.
TEST_P(BulkFrames, ReadGivesTheSamplesOfOneFrameReads) {
  const BulkCase c = GetParam();
  writeSound(input, c.channels, 8000, 16, noise(int64_t{kFrames} * c.channels, 7, 0.9f));
  SoundStream single(input, kRiffType, c.blockLength);
  SoundStream bulk(input, kRiffType, c.blockLength);
  std::vector<float> left(static_cast<size_t>(c.chunk)), right(static_cast<size_t>(c.chunk));
  int64_t frame = 0;
  // Runs two chunks past kFrames, so the last calls read beyond the end of the file.
  for (int call = 0; frame < kFrames + 2 * c.chunk; ++call) {
    // On the fourth call both streams step back five frames: with a chunk of 3, 9 frames are read
    // and the next read starts at frame 4.
    if (call == 3) {
      single.Skip(-5);
      bulk.Skip(-5);
    }
    // Mono passes no right buffer.
    bulk.ReadFrames(left.data(), c.channels == 2 ? right.data() : nullptr, c.chunk);
    for (int k = 0; k < c.chunk; ++k, ++frame) {
      single.ReadFrame();
      ASSERT_EQ(left[k], single.samples[0]) << "frame " << frame;
      if (c.channels == 2) {
        ASSERT_EQ(right[k], single.samples[1]) << "frame " << frame;
      }
    }
    EXPECT_EQ(bulk.samples[0], single.samples[0]) << "the last frame stays in samples";
  }
}

TEST_P(BulkFrames, WriteGivesTheFileOfOneFrameWrites) {
  const BulkCase c = GetParam();
  const std::vector<float> samples = noise(int64_t{kFrames} * c.channels, 11, 1.2f);
  std::vector<float> left, right;
  // Splits the interleaved samples into one array per channel.
  for (size_t i = 0; i < samples.size(); i += static_cast<size_t>(c.channels)) {
    left.push_back(samples[i]);
    if (c.channels == 2) right.push_back(samples[i + 1]);
  }
  const std::string single = dir.file("single.wav");
  const std::string bulk = dir.file("bulk.wav");
  // The reference file, written with the same block length as the bulk writer.
  writeAllSamples(single, c.channels, 16, samples, c.blockLength);
  SoundStream writer(bulk, kRiffType, c.channels, 8000, 16, c.blockLength);
  for (int at = 0; at < kFrames; at += c.chunk) {
    // The last call takes what is left: with a chunk of 1000, the second call writes 1 frame.
    const int count = std::min(c.chunk, kFrames - at);
    writer.WriteFrames(left.data() + at, c.channels == 2 ? right.data() + at : nullptr, count);
  }
  writer.Close();
  // Whole bytes are compared, header included.
  EXPECT_EQ(fileBytes(bulk), fileBytes(single));
}

INSTANTIATE_TEST_SUITE_P(BlocksAndChunks, BulkFrames,
                         testing::Values(BulkCase{1, 8, 3}, BulkCase{2, 8, 3}, BulkCase{2, 7, 5},
                                         BulkCase{1, 2048, 1000}, BulkCase{2, 256, 1024},
                                         BulkCase{2, 2048, 1}));

}  // namespace
