/*
 * Tests RingModulateEngine's three modes, each a constructor that does the work. The first
 * multiplies two files frame by frame over the shorter length, the second multiplies one file by a
 * table oscillator at a given frequency, and the third multiplies one file by its own copy delayed
 * by an offset. Gain in decibels becomes a factor of 10^(dB/10), applied unless normalizing; then
 * the products are written as unscaled 32-bit floats and the engine's peak holds the largest
 * absolute product. expectedRing recomputes every mode frame by frame, so the block-wise engine on
 * one to three threads can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "dsp/SampleBuffer.h"
#include "dsp/TableOscillator.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "sound/OutputFormat.h"

namespace {

// Values of a 32-bit float file survive exactly, so products can be compared exactly.
std::vector<float> ramp(int64_t count, float start, float step) {
  // Value i is start + step·i, giving known distinct samples that products can be traced back to.
  std::vector<float> values(count);
  for (int64_t i = 0; i < count; ++i) values[i] = start + step * static_cast<float>(i);
  return values;
}

class RingModulateTest : public ::testing::Test {
 protected:
  std::string file(const char* name) { return dir.file(name); }
  TempDir dir;
  ScriptedProgress progress;
};

TEST_F(RingModulateTest, TwoMonoFilesGiveTheShorterLengthAndTheProduct) {
  // 100 and 60 frames, so the output must stop at 60.
  const std::vector<float> a = ramp(100, -0.5f, 0.01f);
  const std::vector<float> b = ramp(60, 0.9f, -0.02f);
  writeSound(file("a.wav"), 1, 44100, 32, a);
  writeSound(file("b.wav"), 1, 44100, 32, b);
  const RingModulateEngine engine(file("a.wav"), file("b.wav"), file("out.wav"), 0.0f, false,
                                  progress);
  const Sound out = readSound(file("out.wav"));
  EXPECT_EQ(out.channels, 1);
  EXPECT_EQ(out.rate, 44100);
  ASSERT_EQ(out.frames(), 60);
  // Exact equality holds because 32-bit float files store these values unchanged.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(out.samples[i], a[i] * b[i]) << i;
  // inputBits reports the input's sample size.
  EXPECT_EQ(engine.inputBits, 32);
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Ring Modulating Two Files"});
}

TEST_F(RingModulateTest, ChannelPairings) {
  struct Case {
    int channelsA, channelsB, channelsOut;
  };
  // One mono and one stereo input give a stereo output; two stereo inputs stay stereo.
  const Case cases[] = {{1, 2, 2}, {2, 1, 2}, {2, 2, 2}};
  for (const Case& c : cases) {
    const std::vector<float> a = ramp(8 * c.channelsA, 0.1f, 0.05f);
    const std::vector<float> b = ramp(8 * c.channelsB, -0.7f, 0.09f);
    writeSound(file("a.wav"), c.channelsA, 44100, 32, a);
    writeSound(file("b.wav"), c.channelsB, 44100, 32, b);
    RingModulateEngine(file("a.wav"), file("b.wav"), file("out.wav"), 0.0f, false, progress);
    const Sound out = readSound(file("out.wav"));
    ASSERT_EQ(out.channels, c.channelsOut);
    ASSERT_EQ(out.frames(), 8);
    for (int i = 0; i < 8; ++i) {
      // For a mono input the "right" index is the same as the left, so its single channel
      // multiplies both output channels.
      const float leftA = a[i * c.channelsA], rightA = a[i * c.channelsA + c.channelsA - 1];
      const float leftB = b[i * c.channelsB], rightB = b[i * c.channelsB + c.channelsB - 1];
      EXPECT_EQ(out.at(i, 0), leftA * leftB) << c.channelsA << "x" << c.channelsB << " " << i;
      EXPECT_EQ(out.at(i, 1), rightA * rightB) << c.channelsA << "x" << c.channelsB << " " << i;
    }
  }
}

TEST_F(RingModulateTest, GainDividesDecibelsByTen) {
  writeSound(file("a.wav"), 1, 44100, 32, {0.5f, -0.25f});
  writeSound(file("b.wav"), 1, 44100, 32, {0.5f, 0.5f});
  struct Case {
    float gainDb;
    float factor;
  };
  // The divisor is 10, not 20: 10 dB gives a factor of 10, 6 dB about 3.98 and −20 dB 0.01.
  for (const Case& c : {Case{10.0f, 10.0f}, Case{6.0f, static_cast<float>(std::pow(10.0, 0.6))},
                        Case{-20.0f, 0.01f}}) {
    RingModulateEngine(file("a.wav"), file("b.wav"), file("out.wav"), c.gainDb, false, progress);
    const Sound out = readSound(file("out.wav"));
    // 0.5 × 0.5 = 0.25 before gain.
    EXPECT_FLOAT_EQ(out.samples[0], 0.25f * c.factor) << c.gainDb;
    EXPECT_FLOAT_EQ(out.samples[1], -0.125f * c.factor) << c.gainDb;
  }
}

TEST_F(RingModulateTest, FullScaleSixteenBitProductClipsAtTheIntegerConversion) {
  writeSound(file("a.wav"), 1, 44100, 16, {1.0f, -1.0f, 0.01f});
  // The file is multiplied by itself at +10 dB: squares of 1, 1 and 0.0001 become 10, 10 and
  // 0.001.
  RingModulateEngine(file("a.wav"), file("a.wav"), file("out.wav"), 10.0f, false, progress);
  const std::vector<int16_t> stored = readStored16(file("out.wav"));
  ASSERT_EQ(stored.size(), 3u);
  // 10 exceeds full scale, so the 16-bit conversion clips to 32767.
  EXPECT_EQ(stored[0], 32767);
  EXPECT_EQ(stored[1], 32767);  // (-1)·(-1) = 1
  // 0.001 × 32767 ≈ 32.8, allowed one step of rounding.
  EXPECT_NEAR(stored[2], 0.001 * 32767, 1.0);
}

TEST_F(RingModulateTest, OffsetMultipliesByTheDelayedCopyAndDropsTheFirstFrames) {
  writeSound(file("in.wav"), 1, 44100, 32, {0.1f, 0.2f, 0.3f, 0.4f});
  // With offset 1 each frame i is x[i+1]·x[i]: 0.2·0.1, 0.3·0.2, 0.4·0.3, and one frame fewer than
  // the input.
  RingModulateEngine(file("in.wav"), file("out.wav"), 1, 0.0f, false, progress);
  const Sound out = readSound(file("out.wav"));
  ASSERT_EQ(out.frames(), 3);
  EXPECT_FLOAT_EQ(out.samples[0], 0.02f);
  EXPECT_FLOAT_EQ(out.samples[1], 0.06f);
  EXPECT_FLOAT_EQ(out.samples[2], 0.12f);
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Ring Modulating Using Offset"});
}

TEST_F(RingModulateTest, OffsetOnStereoDelaysEachChannel) {
  writeSound(file("in.wav"), 2, 44100, 32, {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f, -0.4f});
  // Offset 2 on four stereo frames leaves two; frame 0 is frame 2 times frame 0, per channel.
  RingModulateEngine(file("in.wav"), file("out.wav"), 2, 0.0f, false, progress);
  const Sound out = readSound(file("out.wav"));
  ASSERT_EQ(out.frames(), 2);
  EXPECT_FLOAT_EQ(out.at(0, 0), 0.3f * 0.1f);
  EXPECT_FLOAT_EQ(out.at(0, 1), -0.3f * -0.1f);
  EXPECT_FLOAT_EQ(out.at(1, 1), -0.4f * -0.2f);
}

// Nothing would be left to write: refused before the output is opened.
TEST_F(RingModulateTest, OffsetNotShorterThanTheInputIsRefused) {
  writeSound(file("in.wav"), 1, 44100, 16, {0.1f, 0.2f, 0.3f});
  // Both an offset equal to the length and the largest int must be refused, not wrapped.
  for (int n : {3, 2147483647}) {
    for (bool normalize : {false, true}) {
      try {
        RingModulateEngine(file("in.wav"), file("out.wav"), n, 0.0f, normalize, progress);
        FAIL() << "offset " << n << " accepted";
      } catch (const BaseError& error) {
        // The message names the offset, the input and its frame count.
        EXPECT_EQ(std::string(error.what()), "The offset (" + std::to_string(n) +
                                                 " frames) must be shorter than " + file("in.wav") +
                                                 " (3 frames).");
      }
      EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << n;
    }
  }
  // No status was reported, so the refusal came before the run began.
  EXPECT_TRUE(progress.statuses.empty());
}

TEST_F(RingModulateTest, SquareOscillatorAlternatesRunsOfTwoHundredTwentyAndAHalfSamples) {
  writeSound(file("in.wav"), 1, 44100, 32, std::vector<float>(44100, 0.5f));
  // Oscillator at 100 Hz with wave code 2.
  RingModulateEngine(file("in.wav"), file("out.wav"), 100.0f, 2, 0.0f, false, progress);
  const Sound out = readSound(file("out.wav"));
  // The oscillator mode keeps the input's full length.
  ASSERT_EQ(out.frames(), 44100);
  EXPECT_EQ(out.samples[0], 0.5f);
  std::vector<int64_t> changes;
  for (int64_t i = 1; i < out.frames(); ++i) {
    // Records each index where the sign flips.
    if ((out.samples[i] > 0) != (out.samples[i - 1] > 0)) changes.push_back(i);
  }
  // 100 periods a second, two sign changes each; the last falls on the end.
  ASSERT_GE(changes.size(), 199u);
  ASSERT_LE(changes.size(), 200u);
  // 44100 / 100 = 441 samples a period, half of it 220.5, so flips alternate 220 and 221 samples
  // apart and average 220.5.
  EXPECT_NEAR(static_cast<double>(changes.back() - changes.front()) / (changes.size() - 1), 220.5,
              0.01);
  // Away from the changes the product is exactly ±0.5; interpolated values only
  // sit at the edges, where the phase reads between a +1 and a -1 point.
  size_t next = 0;
  for (int64_t i = 0; i < out.frames(); ++i) {
    while (next < changes.size() && changes[next] + 2 < i) ++next;
    // Samples within 2 of a change are excused, since the phase may read between table points
    // there.
    const bool nearChange = next < changes.size() && std::abs(changes[next] - i) <= 2;
    if (!nearChange) {
      EXPECT_EQ(std::fabs(out.samples[i]), 0.5f) << i;
    }
  }
  EXPECT_EQ(progress.statuses, std::vector<std::string>{"Ring Modulating with an Oscilator"});
}

TEST_F(RingModulateTest, SineOscillatorAtAQuarterOfTheTableVisitsTheQuarterPoints) {
  // 256 · f / r = 64 at f = r/4: the table values at 0, 64, 128, 192.
  writeSound(file("in.wav"), 1, 8000, 32, std::vector<float>(8, 1.0f));
  // Wave code 1 at 2000 Hz on an 8000 Hz file steps the 256-point table 64 points a sample.
  RingModulateEngine(file("in.wav"), file("out.wav"), 2000.0f, 1, 0.0f, false, progress);
  const Sound out = readSound(file("out.wav"));
  // Starting at phase 0, the sine's quarter points read 0, 1, 0, −1.
  const float expected[] = {0, 1, 0, -1, 0, 1, 0, -1};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(out.samples[i], expected[i], 1e-6) << i;
}

TEST_F(RingModulateTest, OscillatorAboveTheSampleRateStaysInTheTable) {
  // 22050 Hz on an 8000 Hz file: the increment exceeds the table; it aliases to 1950 Hz.
  writeSound(file("in.wav"), 1, 8000, 32, std::vector<float>(8000, 1.0f));
  // 256 · 22050 / 8000 = 705.6 points a sample; less two whole tables that is 193.6, or 6050 Hz,
  // which folds to 8000 − 6050 = 1950 Hz.
  RingModulateEngine(file("in.wav"), file("out.wav"), 22050.0f, 1, 0.0f, false, progress);
  const Sound out = readSound(file("out.wav"));
  double re = 0, im = 0;
  for (int64_t i = 0; i < out.frames(); ++i) {
    // However large the increment, output stays within the table's unit range.
    ASSERT_LE(std::fabs(out.samples[i]), 1.0001f) << i;
    const double angle = 2 * std::numbers::pi * 1950.0 * static_cast<double>(i) / 8000.0;
    // Correlating with a 1950 Hz cosine and sine measures how much of that frequency is present.
    re += out.samples[i] * std::cos(angle);
    im += out.samples[i] * std::sin(angle);
  }
  EXPECT_GT(std::hypot(re, im) / out.frames(), 0.45);  // a unit sine gives 0.5
}

TEST_F(RingModulateTest, NormalizingWritesFloatsUnscaledAndTracksThePeak) {
  // Products are 0.25, −0.25, −0.75 and 0.25, so the peak is 0.75.
  writeSound(file("a.wav"), 2, 44100, 24, {0.5f, 0.25f, -0.75f, 0.5f});
  writeSound(file("b.wav"), 2, 44100, 24, {0.5f, -1.0f, 1.0f, 0.5f});
  const RingModulateEngine engine(file("a.wav"), file("b.wav"), file("temp.wav"), 20.0f, true,
                                  progress);
  EXPECT_EQ(engine.inputBits, 24);
  EXPECT_FLOAT_EQ(engine.peak, 0.75f);
  const Sound temp = readSound(file("temp.wav"));
  EXPECT_EQ(temp.bits, 32);
  // Format tag 3 is the WAV IEEE float format.
  EXPECT_EQ(temp.formatTag, 3);
  // 0.25 × −1.0 with the 20 dB gain left out.
  EXPECT_FLOAT_EQ(temp.at(0, 1), -0.25f);  // no gain applied
}

TEST_F(RingModulateTest, MonoPeakIgnoresTheUnusedRightSlot) {
  writeSound(file("in.wav"), 1, 44100, 32, {0.5f, 0.1f, 0.2f});
  const RingModulateEngine engine(file("in.wav"), file("temp.wav"), 1, 0.0f, true, progress);
  // Written frames: 0.1·0.5 and 0.2·0.1; the first frame is not counted.
  EXPECT_FLOAT_EQ(engine.peak, 0.05f);
}

TEST_F(RingModulateTest, CancelLeavesAValidShorterFile) {
  // 1600 stereo frames of a constant 0.25.
  writeSound(file("in.wav"), 2, 44100, 16, std::vector<float>(2 * 1600, 0.25f));
  ScriptedProgress cancelling(/*cancelAtReport=*/4, /*answerYes=*/true);
  const RingModulateEngine engine(file("in.wav"), file("out.wav"), 440.0f, 1, 0.0f, false,
                                  cancelling);
  EXPECT_TRUE(engine.cancelled);
  // Going by the 1/16 report spacing the threads test below relies on, reports fall after frame 1
  // and every 100 frames, so the fourth comes after frame 301.
  EXPECT_EQ(readSound(file("out.wav")).frames(), 302);  // stopped after frame 301
}

TEST_F(RingModulateTest, MissingInputNamesTheFile) {
  try {
    // The oscillator mode reports a missing input by its full path.
    RingModulateEngine(file("missing.wav"), file("out.wav"), 440.0f, 1, 0.0f, false, progress);
    FAIL() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to open " + file("missing.wav") + " . (No such file or directory)");
  }
}

// Frame by frame, what each mode writes: the oscillator read from phase 0,
// the offset's frames before n dropped, the gain applied unless normalizing.
std::vector<float> expectedRing(const Sound& a, const Sound* b, int mode, float gain,
                                bool normalize, int offset, float increment, float* peak) {
  // The output is stereo when two inputs' channel counts differ, else it has the first input's
  // count.
  const int channels = b != nullptr && b->channels != a.channels ? 2 : a.channels;
  // Two files stop at the shorter one.
  const int64_t frames = b != nullptr ? std::min(a.frames(), b->frames()) : a.frames();
  const FunctionTable table(1, 256, -1, 1, 1);
  // The oscillator starts at phase 0, as the engine's does.
  TableOscillator oscillator(&table, 0);
  const SampleSlot amplitude(1.0f);
  // Amplitude 1 and a constant step of increment table points per frame.
  const SampleSlot step(increment);
  std::vector<float> out;
  *peak = 0.0f;
  for (int64_t i = 0; i < frames; ++i) {
    float o = 0.0f;
    // The oscillator advances once per frame for every channel together.
    if (mode == 1) {
      oscillator.processSample(&amplitude.samples[0], &step.samples[0]);
      o = oscillator.samples[0];
    }
    // Frames before the offset give no output.
    if (mode == 2 && i < offset) continue;
    for (int c = 0; c < channels; ++c) {
      // min clamps the channel, so a mono input feeds both output channels.
      const float x = a.at(i, std::min(c, a.channels - 1));
      float y = 0.0f;
      if (mode == 0) y = x * b->at(i, std::min(c, b->channels - 1));
      if (mode == 1) y = x * o;
      // The offset mode multiplies each channel by the same channel offset frames earlier.
      if (mode == 2) y = x * a.at(i - offset, c);
      // The peak is taken on the product before any gain, and gain is applied only when not
      // normalizing.
      if (normalize) {
        *peak = std::max(*peak, std::fabs(y));
      } else {
        y *= gain;
      }
      out.push_back(y);
    }
  }
  return out;
}

// Each mode block by block on 1, 2 and 3 threads, stereo and mono, with and
// without normalization, over several blocks: the frame-by-frame products.
TEST_F(RingModulateTest, EveryThreadCountWritesTheFrameByFrameProducts) {
  // 140000 frames, enough to span several of the engine's blocks.
  constexpr int64_t kFrames = 140000;
  writeSound(file("stereo.wav"), 2, 44100, 32, noise(2 * kFrames, 1, 0.9f));
  // Lengths differ, 123 and 7000 frames short, so the shorter input sets each product's length.
  writeSound(file("mono.wav"), 1, 44100, 32, noise(kFrames - 123, 2, 0.9f));
  writeSound(file("other.wav"), 2, 44100, 32, noise(2 * (kFrames - 7000), 3, 0.9f));
  struct Case {
    const char* name;
    int mode;  // 0 two files, 1 oscillator, 2 offset
    const char* a;
    const char* b;
    int offset;
    bool normalize;
  };
  const Case cases[] = {
      {"stereo by stereo", 0, "stereo.wav", "other.wav", 0, false},
      {"mono by stereo, normalized", 0, "mono.wav", "stereo.wav", 0, true},
      {"stereo by mono", 0, "stereo.wav", "mono.wav", 0, false},
      {"mono by mono", 0, "mono.wav", "mono.wav", 0, true},
      {"oscillator, stereo", 1, "stereo.wav", nullptr, 0, false},
      {"oscillator, mono, normalized", 1, "mono.wav", nullptr, 0, true},
      {"offset past a block, stereo", 2, "stereo.wav", nullptr, 70000, false},
      {"offset, mono, normalized", 2, "mono.wav", nullptr, 5, true},
      {"offset past a block, normalized", 2, "stereo.wav", nullptr, 66000, true},
  };
  const float gainDb = 3.0f;
  // 3 dB over 10 gives a factor of about 1.995.
  const float gain = static_cast<float>(std::pow(10.0, gainDb / 10.0));
  const float frequency = 1234.5f;
  for (const Case& c : cases) {
    const Sound a = readSound(file(c.a));
    const Sound b = c.b != nullptr ? readSound(file(c.b)) : Sound{};
    float expectedPeak = 0.0f;
    const std::vector<float> expected =
        expectedRing(a, c.b != nullptr ? &b : nullptr, c.mode, gain, c.normalize, c.offset,
                     256.0f * frequency / 44100.0f, &expectedPeak);
    for (int threads : {1, 2, 3}) {
      // An optional holds whichever of the three constructors the case calls.
      std::optional<RingModulateEngine> engine;
      if (c.mode == 0) {
        engine.emplace(file(c.a), file(c.b), file("out.wav"), gainDb, c.normalize, progress,
                       OutputFormat{}, threads);
      } else if (c.mode == 1) {
        engine.emplace(file(c.a), file("out.wav"), frequency, 1, gainDb, c.normalize, progress,
                       OutputFormat{}, threads);
      } else {
        engine.emplace(file(c.a), file("out.wav"), c.offset, gainDb, c.normalize, progress,
                       OutputFormat{}, threads);
      }
      const Sound out = readSound(file("out.wav"));
      // Exact equality: the thread count must not change any product or its order.
      EXPECT_EQ(out.samples, expected) << c.name << ", threads " << threads;
      // The peak must also match exactly on every thread count.
      EXPECT_EQ(engine->peak, expectedPeak) << c.name << ", threads " << threads;
    }
  }
}

// A cancel keeps the frames up to the report that asked for it, on any number of threads.
TEST_F(RingModulateTest, ACancelKeepsTheSameFramesForEveryThreadCount) {
  // 300000 stereo frames, so reports come every 300000 / 16 = 18750 frames.
  writeSound(file("in.wav"), 2, 44100, 16, noise(2 * 300000, 4, 0.5f));
  for (int threads : {1, 2, 3}) {
    ScriptedProgress cancelling(/*cancelAtReport=*/6, /*answerYes=*/true);
    // Offset 300 with normalization on; each thread count gets a fresh cancelling progress.
    const RingModulateEngine engine(file("in.wav"), file("out.wav"), 300, 0.0f, true, cancelling,
                                    OutputFormat{}, threads);
    EXPECT_TRUE(engine.cancelled);
    // Reports come after frame 1 and every 18750 frames: stopped after frame
    // 1 + 5 * 18750, and the frames from the offset on up to it are written.
    EXPECT_EQ(readSound(file("out.wav")).frames(), 1 + 5 * 18750 + 1 - 300) << threads;
  }
}

}  // namespace
