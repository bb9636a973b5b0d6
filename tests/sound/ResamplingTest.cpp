/*
 * Tests for reading a file at another sample rate: SoundStream opened with AtRate wraps the file
 * in a ResampledFile unless the rate already matches or is 0. readAt streams a converted file
 * frame by frame. clickPosition measures where a converted click lies to a fraction of a frame.
 * oneShot converts a whole signal in a single soxr call as a reference. The tests check the
 * converted length and the zeros after it, click timing near both ends, that any block length and
 * any Skip match the continuous stream, and that reconcileRates announces or refuses rate
 * mismatches.
 */
#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "sound/Resampling.h"
#include "sound/SoundStream.h"

namespace {

// Every frame of `path` read at `rate` through blocks of `bufferLength`, interleaved.
std::vector<float> readAt(const std::string& path, int rate,
                          int bufferLength = kReaderBlockLength) {
  SoundStream reader(path, bufferLength, AtRate{rate});
  std::vector<float> out;
  // Reads exactly frameCount frames, which for a ResampledFile is the converted length rather than
  // the source's.
  for (int64_t f = 0; f < reader.file->frameCount; ++f) {
    reader.ReadFrame();
    for (int c = 0; c < reader.file->channels; ++c) out.push_back(reader.samples[c]);
  }
  return out;
}

// A mono file at `rate` holding `frames` zeros and one full-scale click at `at`.
void writeClick(const std::string& path, int rate, int64_t frames, int64_t at) {
  std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
  // `at` must be below `frames`. 32-bit float storage keeps the click at exactly 1.0.
  samples[static_cast<size_t>(at)] = 1.0f;
  writeSound(path, 1, rate, 32, samples);
}

// Where a converted click lies, to a small fraction of a frame: from the phase
// of its spectrum at `frequency` (inside the passband), taken about its
// largest sample.
double clickPosition(const std::vector<float>& y, double frequency, int rate) {
  // The largest magnitude wins, and the first such sample on ties.
  size_t peak = 0;
  for (size_t i = 1; i < y.size(); ++i)
    if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
  const double omega = 2 * M_PI * frequency / rate;
  double re = 0, im = 0;
  // With t measured from the peak, a click d frames after it gives re + i·im = e^(−iωd), so atan2
  // returns −ωd and the result is peak + d. This holds while |ωd| < π, that is, while the true
  // position lies within half a period of the peak. For 44100→48000 the band is 11025 Hz, ω ≈
  // 1.443 rad per frame, and d = 0.3 gives a phase of −0.433.
  for (size_t n = 0; n < y.size(); ++n) {
    const double t = static_cast<double>(n) - static_cast<double>(peak);
    re += y[n] * std::cos(omega * t);
    im -= y[n] * std::sin(omega * t);
  }
  return static_cast<double>(peak) - std::atan2(im, re) / omega;
}

// The whole signal converted in one call, the converter's own reference: after
// `lead` grid steps of silence, which are then dropped, so that soxr's own
// start does not bend the first frames.
std::vector<float> oneShot(const std::vector<float>& signal, int channels, int from, int to,
                           int lead) {
  // `lead` grid steps of silence are lead·from/common source frames, and they become exactly
  // lead·to/common output frames, so dropping that many output frames puts the signal back at time
  // 0. For 48000→44100 the gcd is 300 and lead 40 adds 6400 frames and drops 5880. `signal` must
  // hold whole frames.
  const int common = std::gcd(from, to);
  std::vector<float> in(static_cast<size_t>(lead * (from / common) * channels), 0.0f);
  in.insert(in.end(), signal.begin(), signal.end());
  const int64_t frames = static_cast<int64_t>(in.size()) / channels;
  const int64_t length = convertedLength(frames, from, to);
  // 1000 spare frames of room, so soxr is never short of output space before the trim to
  // convertedLength.
  std::vector<float> out(static_cast<size_t>((length + 1000) * channels), 0.0f);
  size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_error_t error = soxr_oneshot(from, to, static_cast<unsigned>(channels), in.data(),
                                          static_cast<size_t>(frames), nullptr, out.data(),
                                          out.size() / channels, &done, &io, &quality, nullptr);
  // A null soxr_error_t means the conversion succeeded.
  EXPECT_EQ(error, nullptr);
  out.resize(static_cast<size_t>(length * channels));
  out.erase(out.begin(), out.begin() + lead * (to / common) * channels);
  return out;
}

// A Progress that never cancels, agrees to every confirm, drops status and position, and keeps
// each notice for the test to inspect.
class NoticeRecorder final : public Progress {
 public:
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  bool checkCancel() override { return false; }
  bool confirm(const std::string&) override { return true; }
  void notice(const std::string& text) override { notices.push_back(text); }
  std::vector<std::string> notices;
};

// The length is source frames × to / from, rounded to the nearest whole frame with halves up: 1000
// × 48000 / 44100 = 1088.44 gives 1088, and 3 × 8000 / 48000 = 0.5 gives 1.
TEST(ConvertedLength, IsTheSourceDurationRoundedToWholeFrames) {
  EXPECT_EQ(convertedLength(44100, 44100, 48000), 48000);
  EXPECT_EQ(convertedLength(1000, 44100, 48000), 1088);  // 1088.44
  EXPECT_EQ(convertedLength(1001, 44100, 48000), 1090);  // 1089.52
  EXPECT_EQ(convertedLength(3, 48000, 8000), 1);         // 0.5 rounds up
  EXPECT_EQ(convertedLength(1, 48000, 8000), 0);         // 0.17
  EXPECT_EQ(convertedLength(0, 44100, 48000), 0);
  // Past 2^63 / 48000 frames a 64-bit product would wrap.
  EXPECT_EQ(convertedLength(int64_t{1} << 50, 48000, 96000), int64_t{1} << 51);
}

TEST(ResampledReader, SameRateReadsTheFileItself) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  writeSound(path, 2, 44100, 16, noise(2 * 3000, 7, 0.8f));
  // Both the source's own rate and 0 must return the file itself, with its 16-bit depth, and no
  // ResampledFile.
  for (const int rate : {44100, 0}) {
    SoundStream reader(path, kReaderBlockLength, AtRate{rate});
    EXPECT_EQ(dynamic_cast<ResampledFile*>(reader.file.get()), nullptr);
    EXPECT_EQ(reader.file->bitsPerSample, 16);
  }
  EXPECT_EQ(readAt(path, 44100), readSound(path).samples);
}

struct LengthCase {
  int from;
  int to;
  int channels;
  int64_t frames;
};

class ResampledLength : public testing::TestWithParam<LengthCase> {};

TEST_P(ResampledLength, HoldsTheConvertedLengthAndReadsZerosPastIt) {
  const LengthCase c = GetParam();
  TempDir dir;
  const std::string path = dir.file("in.wav");
  writeSound(path, c.channels, c.from, 24, noise(c.frames * c.channels, 3, 0.5f));
  // Blocks of 1000 frames, so most cases cross block boundaries.
  SoundStream reader(path, 1000, AtRate{c.to});
  const auto* file = dynamic_cast<ResampledFile*>(reader.file.get());
  ASSERT_NE(file, nullptr);
  const int64_t length = convertedLength(c.frames, c.from, c.to);
  EXPECT_EQ(file->frameCount, length);
  // A converted file reports 32-bit samples and keeps the source's rate and depth in the source
  // fields.
  EXPECT_EQ(file->totalSamples, length * c.channels);
  EXPECT_EQ(file->sampleRate, c.to);
  EXPECT_EQ(file->channels, c.channels);
  EXPECT_EQ(file->bitsPerSample, 32);
  EXPECT_EQ(file->sourceRate, c.from);
  EXPECT_EQ(file->sourceBits, 24);
  double energy = 0;
  for (int64_t f = 0; f < length; ++f) {
    reader.ReadFrame();
    for (int ch = 0; ch < c.channels; ++ch) energy += reader.samples[ch] * reader.samples[ch];
  }
  // Some energy shows real samples came through, not silence of the right length.
  EXPECT_GT(energy, 0.0);
  // Five reads past the converted end must give zero in the first and last channel.
  for (int f = 0; f < 5; ++f) {
    reader.ReadFrame();
    EXPECT_EQ(reader.samples[0], 0.0f);
    EXPECT_EQ(reader.samples[c.channels - 1], 0.0f);
  }
}

// 44101 and 48000 share no factor, so that case has no short common grid. A single source frame at
// 22050→44100 becomes two.
INSTANTIATE_TEST_SUITE_P(
    Rates, ResampledLength,
    testing::Values(LengthCase{44100, 48000, 1, 10000}, LengthCase{48000, 44100, 2, 10001},
                    LengthCase{8000, 96000, 1, 777}, LengthCase{96000, 8000, 2, 12345},
                    LengthCase{44101, 48000, 1, 5000}, LengthCase{22050, 44100, 2, 1}));

struct ClickCase {
  int from;
  int to;
  int64_t frames;
  int64_t at;
};

class ResampledClick : public testing::TestWithParam<ClickCase> {};

// Converted frame 0 is source time 0: a click at source frame k lands at
// k · to / from. Near either end the click is compared with one in the middle
// a whole number of grid steps away (the same shape, shifted by whole frames):
// every converted frame that exists matches, so neither the start nor the
// flush at the end loses or shifts anything.
TEST_P(ResampledClick, LandsAtItsTimeAtTheNewRate) {
  const ClickCase c = GetParam();
  TempDir dir;
  const int common = std::gcd(c.from, c.to);
  const int64_t sourceStep = c.from / common;
  const int64_t targetStep = c.to / common;
  // Whole source grid steps that bring the click near the middle. For 44100→48000 the gcd is 300,
  // the steps are 147 and 160, and a click at 0 of 20000 frames gives 10000 / 147 = 68 steps, so
  // middle is 9996. A click at 19999 gives −9999 / 147, truncated to −68, so middle is 10003.
  const int64_t steps = (c.frames / 2 - c.at) / sourceStep;
  const int64_t middle = c.at + steps * sourceStep;
  writeClick(dir.file("click.wav"), c.from, c.frames, c.at);
  writeClick(dir.file("middle.wav"), c.from, c.frames, middle);
  // Different block lengths for the two reads, so the match also covers block boundaries.
  const std::vector<float> y = readAt(dir.file("click.wav"), c.to, 256);
  const std::vector<float> reference = readAt(dir.file("middle.wav"), c.to);
  const int64_t length = convertedLength(c.frames, c.from, c.to);
  ASSERT_EQ(static_cast<int64_t>(y.size()), length);

  // A quarter of the lower rate stays well inside the passband of either rate.
  const double band = std::min(c.from, c.to) / 4.0;
  // For 44100→48000, middle 9996 should land at 9996 × 48000 / 44100 = 10880 exactly, within a
  // hundredth of a frame.
  EXPECT_NEAR(clickPosition(reference, band, c.to), static_cast<double>(middle) * c.to / c.from,
              0.01);
  // Moving the click by `steps` source steps moves the output by exactly steps × targetStep
  // frames, 68 × 160 = 10880 in the first case.
  const int64_t shift = steps * targetStep;
  double worst = 0;
  for (int64_t n = 0; n < length; ++n) {
    const int64_t m = n + shift;
    // Frames the shifted reference does not hold count as silence, so a click at the very edge
    // must leave nothing outside the file.
    const float expected = m >= 0 && m < length ? reference[static_cast<size_t>(m)] : 0.0f;
    worst = std::max(worst, static_cast<double>(std::fabs(y[static_cast<size_t>(n)] - expected)));
  }
  EXPECT_LT(worst, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ResampledClick,
    testing::Values(ClickCase{44100, 48000, 20000, 0}, ClickCase{44100, 48000, 20000, 19999},
                    ClickCase{44100, 48000, 20000, 19950}, ClickCase{48000, 44100, 20000, 3},
                    ClickCase{48000, 44100, 20000, 19999}, ClickCase{8000, 48000, 4000, 1},
                    ClickCase{8000, 48000, 4000, 3999}, ClickCase{96000, 22050, 30000, 29999},
                    ClickCase{44101, 48000, 100000, 99999}));

// Streaming with any block length gives what one call over the whole signal
// gives: nothing lost or repeated where blocks meet, and the end flushed.
TEST(ResampledReader, StreamEqualsTheWholeSignalConvertedAtOnce) {
  // 20000 stereo float frames at 48000, converted to 44100, with 40 grid steps of lead in the
  // reference.
  TempDir dir;
  const std::string path = dir.file("in.wav");
  const std::vector<float> source = noise(2 * 20000, 11, 0.7f);
  writeSound(path, 2, 48000, 32, source);
  const std::vector<float> whole = oneShot(source, 2, 48000, 44100, 40);
  // A block of 2 crosses a boundary on almost every frame, and 100000 is larger than the whole
  // file.
  for (const int block : {2, 256, 8000, 100000}) {
    const std::vector<float> streamed = readAt(path, 44100, block);
    ASSERT_EQ(streamed.size(), whole.size()) << block;
    double worst = 0;
    for (size_t i = 0; i < whole.size(); ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(streamed[i] - whole[i])));
    EXPECT_LT(worst, 1e-6) << block;
  }
}

TEST(ResampledReader, StereoChannelsStayApart) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  std::vector<float> source;
  // Left is a 440 Hz sine of amplitude 0.5 and right is silence, so any leak between channels
  // makes right nonzero.
  for (int i = 0; i < 8000; ++i) {
    source.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 22050)));
    source.push_back(0.0f);
  }
  writeSound(path, 2, 22050, 16, source);
  const std::vector<float> y = readAt(path, 44100);
  float left = 0, right = 0;
  for (size_t i = 0; i < y.size(); i += 2) {
    left = std::max(left, std::fabs(y[i]));
    right = std::max(right, std::fabs(y[i + 1]));
  }
  EXPECT_NEAR(left, 0.5f, 0.01f);
  // Exact zero: silence on one channel must stay silence after conversion.
  EXPECT_EQ(right, 0.0f);
}

// A Skip scenario: the rates, the moves made after each run of 700 reads, and the largest
// difference allowed from the continuous stream.
struct SkipCase {
  const char* name;
  int from;
  int to;
  std::vector<int64_t> moves;  // Skip after every 700 frames read
  double tolerance;
};

class ResampledSkip : public testing::TestWithParam<SkipCase> {};

// A Skip anywhere, back or forward, near or far, reads what the continuous
// stream holds there.
TEST_P(ResampledSkip, ReadsWhatTheContinuousStreamHolds) {
  const SkipCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("in.wav");
  writeSound(path, 2, c.from, 32, noise(2 * 60000, 5, 0.9f));
  const std::vector<float> continuous = readAt(path, c.to);
  const int64_t length = static_cast<int64_t>(continuous.size()) / 2;
  SoundStream reader(path, 512, AtRate{c.to});
  // `position` tracks the converted frame the reader should be at, and may go below 0 or past the
  // end after a Skip.
  int64_t position = 0;
  double worst = 0;
  for (const int64_t move : c.moves) {
    for (int i = 0; i < 700; ++i, ++position) {
      reader.ReadFrame();
      // Outside [0, length) the reader must give zeros, on the negative side as well as past the
      // end.
      const bool inside = position >= 0 && position < length;
      for (int ch = 0; ch < 2; ++ch) {
        const float expected = inside ? continuous[static_cast<size_t>(2 * position + ch)] : 0.0f;
        worst = std::max(worst, static_cast<double>(std::fabs(reader.samples[ch] - expected)));
      }
    }
    reader.Skip(move);
    position += move;
  }
  EXPECT_LE(worst, c.tolerance);
}

// A tolerance of 0 asks for equality to the bit where the rates share a grid. In PastBothEnds the
// reader goes to −4300 and then about 196000, past the roughly 130600 converted frames.
INSTANTIATE_TEST_SUITE_P(
    Moves, ResampledSkip,
    testing::Values(
        SkipCase{"BackToTheStart", 44100, 48000, {-700, -700, 0}, 0.0},
        SkipCase{"ShortHops", 44100, 48000, {-300, 5, 120, -1, 0, 640}, 0.0},
        SkipCase{"FarBothWays", 48000, 44100, {30000, -20000, 17, -9000, 5000}, 0.0},
        SkipCase{"PastBothEnds", 22050, 48000, {-5000, 200000, -140000, 0}, 0.0},
        // 44101:48000 share no factor: the restart lands on other phases, to rounding.
        SkipCase{"RatesWithoutCommonGrid", 44101, 48000, {25000, -24000, 300, -12000}, 1e-4}),
    [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// The arguments are the file whose rate rules, the other files, whether resampling is allowed, and
// the progress to notify. A file already at the rate gets no notice, and only the 48000 Hz file is
// announced.
TEST(ReconcileRates, AnnouncesEachFileConvertedAndNothingElse) {
  TempDir dir;
  writeSound(dir.file("a.wav"), 1, 44100, 16, noise(100, 1, 0.5f));
  writeSound(dir.file("b.wav"), 1, 48000, 16, noise(100, 2, 0.5f));
  writeSound(dir.file("c.wav"), 2, 44100, 16, noise(200, 3, 0.5f));
  NoticeRecorder progress;
  reconcileRates(dir.file("a.wav"), {dir.file("c.wav")}, true, progress);
  EXPECT_TRUE(progress.notices.empty());
  reconcileRates(dir.file("a.wav"), {dir.file("b.wav"), dir.file("c.wav")}, true, progress);
  ASSERT_EQ(progress.notices.size(), 1u);
  EXPECT_EQ(progress.notices[0], "converting " + dir.file("b.wav") + " from 48000 Hz to 44100 Hz");
}

// With resampling off, a mismatch throws a BaseError naming both files and rates, and posts no
// notice.
TEST(ReconcileRates, RefusesWhenResamplingIsOffNamingBothFilesAndRates) {
  TempDir dir;
  writeSound(dir.file("a.wav"), 1, 44100, 16, noise(100, 1, 0.5f));
  writeSound(dir.file("b.wav"), 2, 96000, 24, noise(200, 2, 0.5f));
  NoticeRecorder progress;
  try {
    reconcileRates(dir.file("a.wav"), {dir.file("b.wav")}, false, progress);
    FAIL() << "a run of two rates went ahead with resampling off";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()), dir.file("a.wav") + " is at 44100 Hz but " +
                                             dir.file("b.wav") +
                                             " is at 96000 Hz, and resampling is off.");
  }
  EXPECT_TRUE(progress.notices.empty());
  // Equal rates are no reason to refuse.
  EXPECT_NO_THROW(reconcileRates(dir.file("a.wav"), {dir.file("a.wav")}, false, progress));
}

// A missing file, in either place, makes no error even with resampling off. readableRate gives
// std::nullopt for it and the rate for a readable file.
TEST(ReconcileRates, LeavesFilesThatCannotBeReadToTheRun) {
  TempDir dir;
  writeSound(dir.file("a.wav"), 1, 44100, 16, noise(100, 1, 0.5f));
  writeSound(dir.file("b.wav"), 1, 48000, 16, noise(100, 2, 0.5f));
  NoticeRecorder progress;
  EXPECT_NO_THROW(reconcileRates(dir.file("missing.wav"), {dir.file("b.wav")}, false, progress));
  EXPECT_NO_THROW(reconcileRates(dir.file("a.wav"), {dir.file("missing.wav")}, false, progress));
  EXPECT_TRUE(progress.notices.empty());
  EXPECT_EQ(readableRate(dir.file("b.wav")), 48000);
  EXPECT_EQ(readableRate(dir.file("missing.wav")), std::nullopt);
}

}  // namespace
