// The waveform summary against the samples themselves, read one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "sound/WaveformSummary.h"

namespace {

// Sample rate of every file written here; the zoom test turns frame counts into seconds by
// dividing by this same value, so the two must agree.
constexpr int kRate = 8000;

// The range of `channel` over frames [a, b) of `sound`, clipped to its data.
SampleRange bruteRange(const Sound& sound, int channel, int64_t a, int64_t b) {
  // Frames outside the sound are clipped away: the bucket-rounded end of a partial last bucket
  // reads only real frames, and when nothing is left after clipping, nothing is added.
  SampleRange range;
  for (int64_t f = std::max<int64_t>(a, 0); f < std::min(b, sound.frames()); ++f) {
    range.add(sound.at(f, channel));
  }
  return range;
}

void expectSameRange(const SampleRange& got, const SampleRange& want, const std::string& where) {
  // Emptiness must agree first; min and max are compared only when both sides hold samples, so the
  // bounds of an empty range are never compared.
  EXPECT_EQ(got.empty(), want.empty()) << where;
  if (!got.empty() && !want.empty()) {
    EXPECT_EQ(got.min, want.min) << where;
    EXPECT_EQ(got.max, want.max) << where;
  }
}

struct SummaryCase {
  int channels;
  int bits;
  int64_t frames;  // not a multiple of the bucket
};

class SummaryAgainstSamples : public testing::TestWithParam<SummaryCase> {
 protected:
  TempDir dir;
  std::string path = dir.file("in.wav");

  Sound make() {
    const SummaryCase c = GetParam();
    // Noise whose loudness rises along the file, so that each column differs.
    std::vector<float> samples =
        noise(c.frames * c.channels, 5u + static_cast<unsigned>(c.bits), 1.0f);
    // The gain climbs from 0.05 at the first sample towards 0.95 at the last, e.g. 0.5 halfway
    // through, so neighbouring columns hold different ranges and a column shifted by one would be
    // caught.
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] *= 0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(samples.size());
    }
    // The round trip through writer and reader makes the expected values the ones quantised to
    // c.bits, as the summary sees them, rather than the generated floats.
    writeSound(path, c.channels, kRate, c.bits, samples);
    return readSound(path);
  }
};

TEST_P(SummaryAgainstSamples, WholeFileColumnsSpanTheBucketsTheyTouch) {
  const Sound sound = make();
  WaveformSummary summary(path);
  EXPECT_TRUE(summary.compute());
  ASSERT_EQ(summary.frames(), sound.frames());
  ASSERT_EQ(summary.channels(), sound.channels);
  const int bucket = summary.bucketFrames();
  ASSERT_NE(sound.frames() % bucket, 0) << "the last bucket must be a partial one";
  // Column widths of one bucket and a bit, and of several buckets.
  for (const int columns : {static_cast<int>(sound.frames() / bucket) - 1, 7, 1}) {
    for (int c = 0; c < sound.channels; ++c) {
      const std::vector<SampleRange> got = summary.columns(c, 0.0, summary.duration(), columns);
      ASSERT_EQ(static_cast<int>(got.size()), columns);
      for (int i = 0; i < columns; ++i) {
        // Column i covers frames [a, b) by integer division; the expected range widens this to
        // whole buckets, because the summary answers whole-file views from buckets. With a bucket
        // of 100, a column [250, 430) expects frames [200, 500); an exact end such as 400 stays
        // 400.
        const int64_t a = sound.frames() * i / columns;
        const int64_t b = sound.frames() * (i + 1) / columns;
        const int64_t from = a / bucket * bucket;
        const int64_t to = ((b - 1) / bucket + 1) * bucket;
        expectSameRange(got[static_cast<size_t>(i)], bruteRange(sound, c, from, to),
                        "columns " + std::to_string(columns) + " channel " + std::to_string(c) +
                            " column " + std::to_string(i));
      }
    }
  }
}

TEST_P(SummaryAgainstSamples, ZoomedPastTheBucketsReadsTheFramesThemselves) {
  const Sound sound = make();
  WaveformSummary summary(path);
  ASSERT_TRUE(summary.compute());
  // A stretch ending past the last frame, in fewer frames than columns too.
  const int64_t first = sound.frames() - 301;
  struct Zoom {
    int64_t frames;
    int columns;
  };
  // 450 frames in 40 columns gives about 11 frames a column, with columns 27 to 39 starting past
  // the end and expected empty; 30 frames in 90 columns puts less than one frame in most columns.
  for (const Zoom zoom : {Zoom{450, 40}, Zoom{30, 90}}) {
    const double start = static_cast<double>(first) / kRate;
    const double end = static_cast<double>(first + zoom.frames) / kRate;
    for (int c = 0; c < sound.channels; ++c) {
      const std::vector<SampleRange> got = summary.columns(c, start, end, zoom.columns);
      for (int i = 0; i < zoom.columns; ++i) {
        // For 30 frames over 90 columns, columns 0 to 2 all get a = first and b = a, so each is
        // widened to the single frame at a; column 3 starts at first + 1.
        const int64_t a = first + zoom.frames * i / zoom.columns;
        int64_t b = first + zoom.frames * (i + 1) / zoom.columns;
        if (b == a) b = a + 1;
        expectSameRange(got[static_cast<size_t>(i)], bruteRange(sound, c, a, b),
                        "zoom " + std::to_string(zoom.frames) + " column " + std::to_string(i));
      }
    }
  }
}

// The cases cover 8, 16, 24 and 32 bits in mono and stereo, each with a frame count the bucket
// leaves a partial bucket for.
INSTANTIATE_TEST_SUITE_P(DepthsAndChannels, SummaryAgainstSamples,
                         testing::Values(SummaryCase{1, 16, 20001}, SummaryCase{2, 16, 20001},
                                         SummaryCase{1, 8, 9999}, SummaryCase{2, 24, 13337},
                                         SummaryCase{2, 32, 7777}, SummaryCase{1, 32, 5001}));

// Files sox wrote, in other containers and as 32-bit integers: the summary
// agrees with what KEX's reader gives for the same file.
TEST(WaveformSummary, ReadsWhatSoxWrote) {
  TempDir dir;
  const std::string wav = dir.file("in.wav");
  writeSound(wav, 2, kRate, 16, noise(2 * 12345, 3, 0.8f));
  struct Conversion {
    const char* name;
    const char* options;
  };
  // FLAC at its default depth, AIFF at 24 bits and WAV as 32-bit integers; each converted file is
  // compared against readSound of that same file, not of the 16-bit source.
  for (const Conversion conversion : {Conversion{"in.flac", ""}, Conversion{"in.aiff", "-b 24"},
                                      Conversion{"in32.wav", "-e signed-integer -b 32"}}) {
    const std::string path = dir.file(conversion.name);
    // A nonzero status from sox fails the test before its output is read.
    ASSERT_EQ(
        runCommand("sox " + shellQuote(wav) + " " + conversion.options + " " + shellQuote(path)),
        0);
    const Sound sound = readSound(path);
    WaveformSummary summary(path);
    ASSERT_TRUE(summary.compute());
    ASSERT_EQ(summary.frames(), sound.frames()) << conversion.name;
    const int bucket = summary.bucketFrames();
    const int columns = 50;
    for (int c = 0; c < 2; ++c) {
      const std::vector<SampleRange> got = summary.columns(c, 0.0, summary.duration(), columns);
      for (int i = 0; i < columns; ++i) {
        const int64_t a = sound.frames() * i / columns;
        const int64_t b = sound.frames() * (i + 1) / columns;
        expectSameRange(got[static_cast<size_t>(i)],
                        bruteRange(sound, c, a / bucket * bucket, ((b - 1) / bucket + 1) * bucket),
                        std::string(conversion.name) + " column " + std::to_string(i));
      }
    }
  }
}

TEST(WaveformSummary, StoppedPartWayAnswersForWhatWasRead) {
  TempDir dir;
  const std::string path = dir.file("long.wav");
  const int64_t frames = 1'000'000;  // several blocks
  writeSound(path, 1, kRate, 16, noise(frames, 9, 0.5f));
  WaveformSummary summary(path);
  int calls = 0;
  // Returning false from the first report asks compute to stop; compute then returns false, and
  // calls staying at 1 shows no report follows the stop.
  EXPECT_FALSE(summary.compute([&](int64_t done) {
    ++calls;
    EXPECT_GT(done, 0);
    return false;
  }));
  EXPECT_EQ(calls, 1);
  const int64_t done = summary.framesDone();
  ASSERT_GT(done, 0);
  ASSERT_LT(done, frames);
  EXPECT_FALSE(summary.complete());
  const std::vector<SampleRange> got = summary.columns(0, 0.0, summary.duration(), 100);
  for (size_t i = 0; i < got.size(); ++i) {
    // A column reaching past what was read shows the part that was.
    const int64_t start = frames * static_cast<int64_t>(i) / 100;
    EXPECT_EQ(got[i].empty(), start >= done) << "column " << i;
  }
}

TEST(WaveformSummary, ProgressReachesTheLastFrame) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  // 600000 stereo frames; progress counts frames, not samples, so the last report must be 600000,
  // not 1200000.
  writeSound(path, 2, kRate, 16, noise(2 * 600'000, 1, 0.5f));
  WaveformSummary summary(path);
  std::vector<int64_t> seen;
  EXPECT_TRUE(summary.compute([&](int64_t done) {
    seen.push_back(done);
    return true;
  }));
  // At least two reports, never going back, and the last one is the final frame.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 600'000);
  EXPECT_TRUE(summary.complete());
}

TEST(WaveformSummary, UnreadableFileThrowsTheReadersText) {
  TempDir dir;
  const std::string path = dir.file("missing.wav");
  try {
    // The constructor throws on its own, before compute is ever called.
    WaveformSummary summary(path);
    FAIL() << "no error";
  } catch (const BaseError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.wav"), std::string::npos) << error.what();
  }
}

TEST(WaveformSummary, EmptyOrReversedRangesGiveEmptyColumns) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  writeSound(path, 1, kRate, 16, noise(5000, 2, 0.5f));
  WaveformSummary summary(path);
  ASSERT_TRUE(summary.compute());
  // Equal bounds, reversed bounds, a stretch past the end of a 0.625-second file, and channel 1 of
  // a mono file all give empty columns.
  for (const auto& column : summary.columns(0, 0.5, 0.5, 10)) EXPECT_TRUE(column.empty());
  for (const auto& column : summary.columns(0, 0.5, 0.1, 10)) EXPECT_TRUE(column.empty());
  for (const auto& column : summary.columns(0, 10.0, 20.0, 10)) EXPECT_TRUE(column.empty());
  EXPECT_TRUE(summary.columns(1, 0.0, 0.5, 10)[0].empty()) << "a channel it does not have";
}

}  // namespace
