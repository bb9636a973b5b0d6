/*
 * Checks targetGain, which turns a LevelTarget and measured Levels into a linear gain: a
 * sample-peak target, a true-peak target aimed under by a margin, or a loudness target held by an
 * optional true-peak ceiling. The level Normalizer measures the temp file first, then writes the
 * scaled output and removes the temp file. Also covered are measureLevels on a known sine,
 * outputFormatFor's choice of container and refusals, and SoundStream's count of samples clamped
 * at each integer depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "framework/Loudness.h"
#include "framework/Normalizer.h"
#include "sound/SoundStream.h"

namespace {

double db(double linear) {
  return 20.0 * std::log10(linear);
}

// Each helper sets only its own fields and leaves the rest of the LevelTarget at their defaults.
LevelTarget peak(double v) {
  LevelTarget t;
  t.peakDbfs = v;
  return t;
}
LevelTarget truePeak(double v) {
  LevelTarget t;
  t.truePeakDbtp = v;
  return t;
}
LevelTarget loudness(double v, std::optional<double> ceiling = std::nullopt) {
  LevelTarget t;
  t.loudnessLufs = v;
  t.truePeakDbtp = ceiling;
  return t;
}

TEST(TargetGainTest, BringsEachMeasureToItsTarget) {
  // Loudness -20 LUFS, sample peak 0.5 and true peak 0.6, as the expected gains use them.
  const Levels levels{-20.0, 0.5, 0.6};
  struct Case {
    const char* name;
    LevelTarget target;
    double gainDb;
  };
  // Loudness -10 would need +10 dB, which lifts the 0.6 true peak (about -4.44 dBTP) to about
  // +5.56, over the -1 ceiling. The ceiling's gain, -1 - margin + 4.44, wins.
  const Case cases[] = {
      {"sample peak", peak(-6.0), -6.0 - db(0.5)},
      {"true peak, aimed under", truePeak(-1.0), -1.0 - kTruePeakMarginDb - db(0.6)},
      {"loudness", loudness(-23.0), -3.0},
      {"loudness under its ceiling", loudness(-23.0, -1.0), -3.0},
      {"loudness held by its ceiling", loudness(-10.0, -1.0), -1.0 - kTruePeakMarginDb - db(0.6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(db(targetGain(c.target, levels)), c.gainDb, 1e-9);
  }
}

TEST(TargetGainTest, SilenceGetsNoGainAndUnmeasurableLoudnessIsLeftAlone) {
  const double inf = std::numeric_limits<double>::infinity();
  // Zero peaks give a gain of 0.0, not a division by a zero peak.
  const Levels silence{-inf, 0.0, 0.0};
  for (const LevelTarget& t : {peak(-1), truePeak(-1), loudness(-23), loudness(-23, -1)})
    EXPECT_EQ(targetGain(t, silence), 0.0);
  // Sound too short or too quiet for the gates: unscaled, or the ceiling's.
  const Levels ungated{-inf, 0.01, 0.01};
  // Without a measurable loudness the gain is 1, or with a ceiling the gain that brings the 0.01
  // true peak to -60 dB less the margin.
  EXPECT_EQ(targetGain(loudness(-23), ungated), 1.0);
  EXPECT_EQ(targetGain(loudness(-23, -60), ungated),
            std::pow(10.0, (-60 - kTruePeakMarginDb) / 20) / 0.01);
}

class LevelNormalizerTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string temp = dir.file("temp.wav");
  std::string output = dir.file("out.wav");
};

TEST_F(LevelNormalizerTest, MeasuresFirstThenScalesThePeakToTheTarget) {
  writeSound(temp, 2, 44100, 32, {0.1f, -0.25f, 0.2f, 0.05f});
  ScriptedProgress progress;
  // The largest magnitude is 0.25, so the gain is 4. At 16 bits 0.1 becomes 0.4·32767 ≈ 13106.8,
  // giving 13107; -0.25 becomes -32767; 0.2 gives 26214; and 0.05 gives 6553.
  Normalizer(temp, output, 0.0f, OutputFormat{}, 16, peak(0.0), progress);
  EXPECT_EQ(readStored16(output), (std::vector<int16_t>{13107, -32767, 26214, 6553}));
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(progress.statuses, (std::vector<std::string>{kMeasuringStatus, kNormalizingStatus}));
}

TEST_F(LevelNormalizerTest, TheOutputFormatOverridesTheSpecifiedDepth) {
  writeSound(temp, 1, 44100, 32, {0.1f, -0.25f});
  ScriptedProgress progress;
  // The float depth in the format wins over 16 bits. With a default target the 0.25 peak is scaled
  // to 1.0, so 0.1 becomes 0.4. Format tag 3 is the WAVE float code.
  Normalizer(temp, output, 0.25f, OutputFormat{Container::Wav, Depth::Float}, 16, LevelTarget{},
             progress);
  const Sound sound = readSound(output);
  EXPECT_EQ(sound.formatTag, 3);
  EXPECT_EQ(sound.samples, (std::vector<float>{0.4f, -1.0f}));
}

TEST_F(LevelNormalizerTest, CancelWhileMeasuringWritesAnEmptyOutput) {
  writeSound(temp, 2, 22050, 32, std::vector<float>(2 * 200000, 0.25f));
  // Enough stereo frames for a report to come, and be cancelled, while measuring.
  CancelDuring progress(kMeasuringStatus);
  const Normalizer normalizer(temp, output, 0.0f, OutputFormat{}, 24, loudness(-23), progress);
  EXPECT_TRUE(normalizer.cancelled);
  // An empty data chunk, which KEX's reader refuses: asked of sox instead.
  std::string header;
  // soxi prints, in order, the sample count, channels, rate and bits; the empty output still
  // carries the input's channels and rate at the requested 24 bits.
  for (const char* option : {"-s", "-c", "-r", "-b"}) {
    std::string value;
    runCommand(std::string("soxi ") + option + " " + shellQuote(output), nullptr, &value);
    header += value;
  }
  EXPECT_EQ(header, "0\n2\n22050\n24\n");
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(LoudnessTest, MeasuresAFullScaleSineAsBs1770Says) {
  TempDir dir;
  const std::string path = dir.file("sine.wav");
  // A 997 Hz sine at -20 dBFS in both channels reads -20 LUFS: each channel
  // is 3.01 dB under its peak, and the two add 3.01 dB.
  std::vector<float> samples;
  // An amplitude of 0.1 is -20 dBFS.
  const double amplitude = std::pow(10.0, -20.0 / 20.0);
  for (int i = 0; i < 48000 * 3; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * M_PI * 997.0 * i / 48000.0));
    samples.push_back(v);
    samples.push_back(v);
  }
  writeSound(path, 2, 48000, 32, samples);
  const Levels levels = *measureLevels(path);
  EXPECT_NEAR(levels.loudnessLufs, -20.0, 0.05);
  EXPECT_NEAR(db(levels.samplePeak), -20.0, 0.01);
  EXPECT_NEAR(db(levels.truePeak), -20.0, 0.05);
  // A missing file throws rather than returning nothing.
  EXPECT_THROW(measureLevels(dir.file("none.wav")), BaseError);
}

TEST(OutputFormatForTest, TakesTheNamesContainerAndRefusesWhatCannotBeWritten) {
  RunOptions options;
  options.depth = Depth::Pcm24;
  // The extension is matched whatever its case; a name without one gets WAV, mp3 is refused, and a
  // float depth in FLAC is refused too.
  const OutputFormat flac = outputFormatFor("a/b.FLAC", options);
  EXPECT_EQ(flac.container, Container::Flac);
  EXPECT_EQ(flac.depth, Depth::Pcm24);
  EXPECT_EQ(outputFormatFor("plain", options).container, Container::Wav);
  EXPECT_THROW(outputFormatFor("out.mp3", options), BaseError);
  options.depth = Depth::Float;
  EXPECT_THROW(outputFormatFor("out.flac", options), BaseError);
}

TEST(ClippedSamplesTest, CountsWhatEachIntegerDepthClamps) {
  TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int bits;
    std::vector<float> samples;
    int64_t clipped;
  };
  // For 16 bits 1.1, -1.1 and 2.0 clamp while NaN is not counted, giving 3. For 24 bits 1.0 and
  // -1.5 clamp; for 8 bits 1.0 and -1.02. The 32-bit case clamps nothing.
  const Case cases[] = {
      // -32768 / 32767 is a value 16 bits hold; 1.0 is 32767.
      {16, {1.0f, -32768.0f / 32767.0f, 1.1f, -1.1f, 0.5f, nan, 2.0f}, 3},
      // 24 bits top out one step under 1.0.
      {24, {1.0f, -1.0f, 0.99999f, -1.5f}, 2},
      {8, {1.0f, -1.0f, 0.99f, -1.02f}, 2},
      {32, {2.0f, -3.0f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string path = dir.file("clip" + std::to_string(c.bits) + ".wav");
    // A block shorter than the samples, so that more than one flush counts.
    SoundStream writer(path, kRiffType, 1, 44100, c.bits, 2);
    for (const float v : c.samples) writer.WriteFrame(&v, nullptr);
    writer.Close();
    EXPECT_EQ(writer.clippedSamples(), c.clipped);
  }
}

// Around each bound, float by float: the count agrees with the product the
// conversion rounds, so no sample at the edge is miscounted either way.
TEST(ClippedSamplesTest, CountsExactlyAtTheEdgesOfEachDepth) {
  TempDir dir;
  struct Edge {
    int bits;
    double scale, high, low;
  };
  // Each depth's scale, and the products at or beyond which a sample counts as clipped.
  const Edge edges[] = {{8, 128.0, 127.5, -129.5},
                        {16, 32767.0, 32767.5, -32768.5},
                        {24, 8388608.0, 8388607.5, -8388608.5}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.bits);
    std::vector<float> samples;
    for (const double bound : {e.high, e.low}) {
      float x = static_cast<float>(bound / e.scale);
      // Steps 40 floats below the bound and then takes 80 consecutive floats, so the window
      // straddles the edge.
      for (int k = 0; k < 40; ++k) x = std::nextafter(x, -HUGE_VALF);
      for (int k = 0; k < 80; ++k, x = std::nextafter(x, HUGE_VALF)) samples.push_back(x);
    }
    int64_t expected = 0;
    for (const float x : samples) {
      const double v = static_cast<double>(x) * e.scale;
      // The expected count applies the same comparisons in double; the GT and LT checks below
      // confirm that the window holds samples on both sides.
      expected += v >= e.high || v <= e.low;
    }
    const std::string path = dir.file("edge" + std::to_string(e.bits) + ".wav");
    SoundStream writer(path, kRiffType, 1, 44100, e.bits, 64);
    for (const float v : samples) writer.WriteFrame(&v, nullptr);
    writer.Close();
    EXPECT_EQ(writer.clippedSamples(), expected);
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, static_cast<int64_t>(samples.size()));
  }
}

}  // namespace
