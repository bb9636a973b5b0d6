/*
 * Checks an engine that convolves an input sound file with a windowed stretch of an impulse file
 * and writes the result to an output file. Constructing a ConvolveEngine performs the whole run.
 * Each test writes 32-bit float inputs through paramsFor, runs the engine, reads the output back
 * and compares it with a double-precision direct convolution from reference. ImpulseBlocks tells
 * reference which windowed impulse frames each L-frame input block meets, for fixed and moving
 * modes. Further tests decode the Scale Impulse read path from the output, check normalization
 * with dry mix-back, and check cancellation through scripted progress objects and error reporting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <utility>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "effects/convolve/ConvolveEngine.h"
#include "framework/Normalizer.h"

namespace {

// Default sample rate for the written files; the tests that need another rate pass it to
// paramsFor.
constexpr int kRate = 8000;

// An impulse length that truncates to exactly l frames at `rate`.
float secondsFor(int l, int rate = kRate) {
  // The half-frame margin keeps float rounding from dropping the count below l. For example, l = 7
  // gives 7.5 / 8000 s, which is 7.5 frames and truncates to 7.
  return (static_cast<float>(l) + 0.5f) / static_cast<float>(rate);
}

// Picks channel c out of interleaved frames, starting at c and stepping by the channel count; with
// 2 channels and c = 1 it takes indices 1, 3, 5 and so on.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int c) {
  std::vector<float> values;
  for (size_t i = c; i < interleaved.size(); i += channels) values.push_back(interleaved[i]);
  return values;
}

// The impulse block a given input block is convolved with, windowed as the
// engine captures it (window value times sample, in float).
using ImpulseBlocks = std::function<std::vector<double>(int64_t block)>;

// The window table is shared through a shared_ptr, so copies of the returned callable use one
// table. Frames before 0 or past the end of h read as zero, which zero-pads an impulse shorter
// than the blocks it is read for.
ImpulseBlocks readFrom(const std::vector<float>& h, int l, int windowCode,
                       std::function<int64_t(int64_t block)> start) {
  auto window = std::make_shared<FunctionTable>(windowCode, l, -1, 1, 1);
  return [h, l, window, start](int64_t block) {
    std::vector<double> values(l);
    const int64_t first = start(block);
    for (int p = 0; p < l; ++p) {
      const int64_t pos = first + p;
      const float v = pos >= 0 && pos < static_cast<int64_t>(h.size()) ? h[pos] : 0.0f;
      values[p] = window->data()[p] * v;
    }
    return values;
  };
}

// Every input block meets the same first l impulse frames.
ImpulseBlocks fixedImpulse(const std::vector<float>& h, int l, int windowCode) {
  return readFrom(h, l, windowCode, [](int64_t) { return int64_t{0}; });
}

// Block b reads impulse frames b·l to b·l + l − 1, so the impulse advances in step with the input;
// with l = 64, block 3 reads frames 192 to 255.
ImpulseBlocks movingImpulse(const std::vector<float>& h, int l, int windowCode) {
  return readFrom(h, l, windowCode, [l](int64_t block) { return block * l; });
}

// Brighten's ramp on an M-point circular sequence, by a direct DFT in double:
// bin k (and its mirror M − k) times k · 64 / (M/2).
std::vector<double> tilted(const std::vector<double>& y) {
  // A direct O(M²) transform; c and s hold the M twiddles and are indexed by k·t mod M, with k·t
  // formed in 64 bits so large M cannot overflow int.
  const int m = static_cast<int>(y.size());
  std::vector<double> c(m), s(m);
  for (int i = 0; i < m; ++i) {
    c[i] = std::cos(2 * std::numbers::pi * i / m);
    s[i] = std::sin(2 * std::numbers::pi * i / m);
  }
  std::vector<double> re(m), im(m), out(m);
  for (int k = 0; k < m; ++k) {
    for (int t = 0; t < m; ++t) {
      re[k] += y[t] * c[(static_cast<int64_t>(k) * t) % m];
      im[k] -= y[t] * s[(static_cast<int64_t>(k) * t) % m];
    }
    // The integer division makes this k · 64 / 16 for M = 32, so bin 4 is scaled by 16, bin 16 by
    // 64 and DC by 0. The ramp is symmetric in k and M − k, so a real input stays real and only
    // the real part is rebuilt below.
    const double ramp = std::min(k, m - k) * 64.0 / (m / 2);
    re[k] *= ramp;
    im[k] *= ramp;
  }
  for (int t = 0; t < m; ++t) {
    for (int k = 0; k < m; ++k) {
      out[t] += re[k] * c[(static_cast<int64_t>(k) * t) % m] -
                im[k] * s[(static_cast<int64_t>(k) * t) % m];
    }
    out[t] /= m;
  }
  return out;
}

// The block algorithm in double by direct convolution: block b of the input
// (L samples) convolved with impulse block b over 2L − 1 samples, overlap-added,
// divided by M as the engine's transforms do. With brighten the M-point product
// is tilted first and its samples from 2L − 1 on are dropped, as the engine's are.
std::vector<double> reference(const std::vector<float>& x, const ImpulseBlocks& impulse, int l,
                              int m, bool brighten = false) {
  // Output length is T + L − 1, e.g. 40 input frames with L = 7 give 46. For a fixed impulse,
  // splitting the input into L-frame blocks gives the same sum as any other blocking, so this also
  // checks engine runs that use longer input blocks.
  const int64_t t = static_cast<int64_t>(x.size());
  std::vector<double> out(t + l - 1, 0.0);
  // The last block may be partial: 40 frames with L = 7 give blocks 0 to 5, and block 5 holds 5
  // frames.
  for (int64_t b = 0; b * l < t; ++b) {
    const std::vector<double> h = impulse(b);
    std::vector<double> y(m, 0.0);
    for (int p = 0; p < l && b * l + p < t; ++p) {
      const double v = x[b * l + p];
      // p + q reaches at most 2L − 2, which fits because M ≥ 2L − 1.
      for (int q = 0; q < l; ++q) y[p + q] += v * h[q];
    }
    if (brighten) y = tilted(y);
    // The loop also stops at the end of the output, so a partial last block cannot write past T +
    // L − 1.
    for (int j = 0; j < 2 * l - 1 && b * l + j < static_cast<int64_t>(out.size()); ++j) {
      out[b * l + j] += y[j] / m;
    }
  }
  return out;
}

// Largest absolute value, or 0 for an empty or silent vector.
double largest(const std::vector<double>& values) {
  double peak = 0;
  for (double v : values) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Float transforms against a double reference: errors scale with the signal.
constexpr double kRelativeTolerance = 2e-6;

void expectMatches(const Sound& out, int channel, const std::vector<double>& expected,
                   const std::string& label) {
  // A failed ASSERT here returns only from this helper; the calling test goes on.
  ASSERT_EQ(out.frames(), static_cast<int64_t>(expected.size())) << label;
  // The 1e-30 floor keeps the tolerance positive, so an all-zero expectation in effect demands
  // exact zeros.
  const double tolerance = kRelativeTolerance * std::max(largest(expected), 1e-30);
  int failures = 0;
  // Reporting stops after five mismatches per channel to keep failure output short.
  for (size_t i = 0; i < expected.size() && failures < 5; ++i) {
    const double actual = out.at(static_cast<int64_t>(i), channel);
    if (std::fabs(actual - expected[i]) > tolerance) {
      ++failures;
      ADD_FAILURE() << label << " channel " << channel << " frame " << i << ": " << actual << " vs "
                    << expected[i];
    }
  }
}

// Each test gets a fresh temporary directory and a fresh ScriptedProgress.
class ConvolveTest : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return dir.file(name); }

  // Writes input and impulse as 32-bit floats (read back exactly) and returns
  // parameters for a run from them; without normalize the output is 32-bit too.
  ConvolveParams paramsFor(const std::vector<float>& input, int inputChannels,
                           const std::vector<float>& impulse, int impulseChannels, int l,
                           int rate = kRate) {
    // The same file names are used on every call, so loops over cases overwrite the previous
    // case's files.
    writeSound(file("in.wav"), inputChannels, rate, 32, input);
    writeSound(file("ir.wav"), impulseChannels, rate, 32, impulse);
    ConvolveParams params;
    params.input = file("in.wav");
    params.impulse = file("ir.wav");
    params.output = file("out.wav");
    params.temp = file("temp.wav");
    params.impulseSeconds = secondsFor(l, rate);
    return params;
  }

  TempDir dir;
  ScriptedProgress progress;
};

TEST_F(ConvolveTest, FixedRectangleOfSevenIsTheDirectConvolutionOverSixteen) {
  const std::vector<float> x = noise(40, 1, 0.9f);
  // The impulse is noise, so frames past 7 differ from zero; dropping them is what the length
  // check observes.
  const std::vector<float> h = noise(12, 2, 0.9f);  // only the first 7 frames count
  struct Case {
    float gainDb;
    double factor;
  };
  // The factors are 10^(dB/10): 10 dB gives 10 and −20 dB gives 0.01.
  for (const Case& c : {Case{0.0f, 1.0}, Case{10.0f, 10.0}, Case{-20.0f, 0.01}}) {
    ConvolveParams params = paramsFor(x, 1, h, 1, 7);
    params.value = c.gainDb;
    const ConvolveEngine engine(params, progress);
    EXPECT_EQ(engine.blockLength, 7);
    EXPECT_EQ(engine.fftSize, 16);
    EXPECT_FALSE(engine.cancelled);
    // 40 + 7 − 1 = 46 output frames; the division by 16 matches the engine's unnormalized M-point
    // transforms.
    std::vector<double> expected(46, 0.0);
    for (int i = 0; i < 40; ++i) {
      for (int k = 0; k < 7; ++k) expected[i + k] += static_cast<double>(x[i]) * h[k];
    }
    for (double& v : expected) v = v / 16 * c.factor;
    const Sound out = readSound(params.output);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.bits, 32);
    expectMatches(out, 0, expected, "gain " + std::to_string(c.gainDb));
  }
  // The first status the engine reports in a run.
  EXPECT_EQ(progress.statuses[0], "Convolving");
}

TEST_F(ConvolveTest, BlockAndTransformSizesAndOutputLength) {
  struct Case {
    int l, m;
    int64_t inputFrames;
  };
  // M is the smallest power of two ≥ 2L − 1. A fixed impulse is applied to
  // input blocks of M − L + 1 frames (3, 10, 9, 24, 129, 384, 1049 here), so
  // inputs shorter than, equal to, a multiple of and between multiples of
  // those, and of L.
  const Case cases[] = {{2, 4, 5},     {7, 16, 3},      {7, 16, 10},     {7, 16, 20},
                        {7, 16, 23},   {8, 16, 8},      {8, 16, 9},      {9, 32, 27},
                        {128, 256, 1}, {129, 512, 400}, {129, 512, 768}, {1000, 2048, 2500}};
  // For example, L = 1000 gives M = 2048 and a 2500-frame input gives 2500 + 999 = 3499 output
  // frames.
  for (const Case& c : cases) {
    const std::vector<float> x = noise(c.inputFrames, 3, 0.9f);
    const std::vector<float> h = noise(c.l + 5, 4, 0.9f);
    ConvolveParams params = paramsFor(x, 1, h, 1, c.l);
    params.windowCode = FunctionTable::kTriangle;
    const ConvolveEngine engine(params, progress);
    const std::string label = "L " + std::to_string(c.l) + " T " + std::to_string(c.inputFrames);
    EXPECT_EQ(engine.blockLength, c.l) << label;
    EXPECT_EQ(engine.fftSize, c.m) << label;
    const Sound out = readSound(params.output);
    EXPECT_EQ(out.frames(), c.inputFrames + c.l - 1) << label;
    expectMatches(out, 0, reference(x, fixedImpulse(h, c.l, params.windowCode), c.l, c.m), label);
  }
}

// 2048 is the smallest power of two ≥ 2·1000 − 1. Each input channel is convolved with the
// matching impulse channel.
TEST_F(ConvolveTest, LongKaiserImpulseOnStereo) {
  const int l = 1000;
  const std::vector<float> x = noise(2 * 5000, 5, 0.9f);
  const std::vector<float> h = noise(2 * 1500, 6, 0.9f);
  ConvolveParams params = paramsFor(x, 2, h, 2, l, 44100);
  params.windowCode = FunctionTable::kKaiser;
  const ConvolveEngine engine(params, progress);
  ASSERT_EQ(engine.fftSize, 2048);
  const Sound out = readSound(params.output);
  EXPECT_EQ(out.rate, 44100);
  for (int c = 0; c < 2; ++c) {
    expectMatches(out, c,
                  reference(channelOf(x, 2, c),
                            fixedImpulse(channelOf(h, 2, c), l, FunctionTable::kKaiser), l, 2048),
                  "kaiser");
  }
}

// A mono impulse feeds both input channels, and a mono input feeds both impulse channels. Stereo
// with stereo pairs channel with channel, so the output has two channels unless both inputs are
// mono.
TEST_F(ConvolveTest, ChannelModesPairInputAndImpulseChannels) {
  struct Case {
    int inputChannels, impulseChannels;
    bool moving;
    // Per output channel: which input and which impulse channel feed it.
    int inputOf[2], impulseOf[2];
    int outputChannels;
  };
  const Case cases[] = {
      {1, 1, false, {0, 0}, {0, 0}, 1}, {1, 2, false, {0, 0}, {0, 1}, 2},
      {2, 1, false, {0, 1}, {0, 0}, 2}, {2, 2, false, {0, 1}, {0, 1}, 2},
      {1, 1, true, {0, 0}, {0, 0}, 1},  {1, 2, true, {0, 0}, {0, 1}, 2},
      {2, 1, true, {0, 1}, {0, 0}, 2},  {2, 2, true, {0, 1}, {0, 1}, 2},
  };
  // 2·50 − 1 = 99, so M = 128.
  const int l = 50, m = 128;
  for (const Case& c : cases) {
    const std::vector<float> x = noise(333 * c.inputChannels, 7, 0.9f);
    const std::vector<float> h = noise(400 * c.impulseChannels, 8, 0.9f);
    ConvolveParams params = paramsFor(x, c.inputChannels, h, c.impulseChannels, l);
    params.windowCode = FunctionTable::kHamming;
    params.moving = c.moving;
    // The temporary is built and destroyed in one statement; the run happens in its constructor.
    ConvolveEngine(params, progress);
    const Sound out = readSound(params.output);
    const std::string label = std::to_string(c.inputChannels) + std::to_string(c.impulseChannels) +
                              (c.moving ? " moving" : " fixed");
    ASSERT_EQ(out.channels, c.outputChannels) << label;
    for (int o = 0; o < c.outputChannels; ++o) {
      const std::vector<float> hc = channelOf(h, c.impulseChannels, c.impulseOf[o]);
      const ImpulseBlocks blocks = c.moving ? movingImpulse(hc, l, FunctionTable::kHamming)
                                            : fixedImpulse(hc, l, FunctionTable::kHamming);
      expectMatches(out, o, reference(channelOf(x, c.inputChannels, c.inputOf[o]), blocks, l, m),
                    label);
    }
  }
}

TEST_F(ConvolveTest, MovingConvolvesEachBlockWithTheImpulseBlockReadAlongside) {
  // The impulse ends inside the input: later blocks meet zeros, then silence.
  const int l = 64, m = 128;
  const std::vector<float> x = noise(2 * 500, 9, 0.9f);
  // With 230 impulse frames, block 3 reads 192 to 255 and runs past the end, and block 4 starts at
  // 256 with nothing left.
  const std::vector<float> h = noise(2 * 230, 10, 0.9f);
  ConvolveParams params = paramsFor(x, 2, h, 2, l);
  params.moving = true;
  params.windowCode = FunctionTable::kVonHann;
  ConvolveEngine(params, progress);
  const Sound out = readSound(params.output);
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> expected = reference(
        channelOf(x, 2, c), movingImpulse(channelOf(h, 2, c), l, FunctionTable::kVonHann), l, m);
    expectMatches(out, c, expected, "moving");
    // Blocks 4 on see no impulse; their products are silent.
    for (int64_t i = 5 * l; i < out.frames(); ++i) ASSERT_EQ(expected[i], 0.0) << i;
  }
}

TEST_F(ConvolveTest, BrightenTiltsEveryBlockProduct) {
  struct Case {
    int l, m;
    bool moving;
  };
  // The M values follow the smallest power of two ≥ 2L − 1: 17→32, 31→32, 199→256, 257→512. The
  // cases mix fixed and moving impulses.
  for (const Case& c :
       {Case{9, 32, false}, Case{16, 32, true}, Case{100, 256, false}, Case{129, 512, true}}) {
    const std::vector<float> x = noise(400, 11, 0.9f);
    const std::vector<float> h = noise(120, 12, 0.9f);
    ConvolveParams params = paramsFor(x, 1, h, 1, c.l);
    params.brighten = true;
    params.moving = c.moving;
    params.windowCode = FunctionTable::kBlackman;
    ConvolveEngine(params, progress);
    const ImpulseBlocks blocks = c.moving ? movingImpulse(h, c.l, params.windowCode)
                                          : fixedImpulse(h, c.l, params.windowCode);
    expectMatches(readSound(params.output), 0, reference(x, blocks, c.l, c.m, true),
                  "brighten L " + std::to_string(c.l));
  }
}

// Scale Impulse, observed directly: the input is a unit pulse at the start of
// every block, so output block b is the impulse block read during block b
// over M. Impulse frame j holds (j + 1)/1024, so each output sample names the
// impulse frame it came from (0: outside the file).
class ScaleImpulseTest : public ConvolveTest {
 protected:
  // The impulse frame read at each step of each block (−1: outside the file),
  // decoded from the output.
  std::vector<std::vector<int64_t>> readPositions(int64_t inputFrames, int64_t impulseFrames,
                                                  int l) {
    // The input has one unit pulse per block and zeros elsewhere. Each block's product is
    // therefore just its impulse block over M in its first L samples and zero after, so
    // neighbouring blocks do not overlap.
    std::vector<float> x(inputFrames, 0.0f);
    for (int64_t i = 0; i < inputFrames; i += l) x[i] = 1.0f;
    std::vector<float> h(impulseFrames);
    // Frame j holds (j + 1)/1024, exact in float, so a zero can only come from outside the file.
    for (int64_t j = 0; j < impulseFrames; ++j) h[j] = static_cast<float>(j + 1) / 1024.0f;
    ConvolveParams params = paramsFor(x, 1, h, 1, l);
    params.moving = true;
    params.scaleImpulse = true;
    const ConvolveEngine engine(params, progress);
    const Sound out = readSound(params.output);
    std::vector<std::vector<int64_t>> blocks;
    for (int64_t b = 0; b * l < inputFrames; ++b) {
      std::vector<int64_t> positions;
      for (int p = 0; p < l; ++p) {
        // Undoes the division by M and the 1/1024 scale. Frame 5 holds 6/1024; with M = 32 the
        // output is 6/32768, and times 32·1024 this gives 6, decoded as 5.
        const double code = out.at(b * l + p, 0) * engine.fftSize * 1024.0;
        positions.push_back(std::llround(code) - 1);
      }
      blocks.push_back(positions);
    }
    return blocks;
  }

  // The reader's path as the traversal rule describes it: L frames read per
  // block, then a skip by the whole part of an accumulated step.
  static std::vector<int64_t> blockStarts(int64_t inputFrames, int64_t impulseFrames, int l,
                                          int64_t blocks) {
    // Example: 160 input frames, 500 impulse frames, L = 16 give 16 · (500/175 − 1) ≈ 29.7. Each
    // block then advances 16 + 29.7 ≈ 45.7 frames, which is 16 · 500/175.
    double skip = l * (static_cast<double>(impulseFrames) / (inputFrames + l - 1) - 1.0);
    // A backward step longer than the impulse is clamped to minus the impulse length. For 64 input
    // and 10 impulse frames, 16 · (10/79 − 1) ≈ −13.97 becomes −10.
    if (std::fabs(skip) > impulseFrames) skip = -static_cast<double>(impulseFrames);
    std::vector<int64_t> starts;
    int64_t pos = 0;
    double accumulator = 0;
    for (int64_t b = 0; b < blocks; ++b) {
      starts.push_back(pos);
      pos += l;
      accumulator += skip;
      // trunc rounds toward zero, so negative fractions also carry. An accumulator of −7.92 moves
      // by −7 and keeps −0.92.
      const double whole = std::trunc(accumulator);
      pos += static_cast<int64_t>(whole);
      accumulator -= whole;
    }
    return starts;
  }

  static void expectBlocksFrom(const std::vector<std::vector<int64_t>>& blocks,
                               const std::vector<int64_t>& starts, int64_t impulseFrames) {
    ASSERT_EQ(blocks.size(), starts.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
      for (size_t p = 0; p < blocks[b].size(); ++p) {
        const int64_t pos = starts[b] + static_cast<int64_t>(p);
        // Positions outside the file are the ones readPositions decodes as −1.
        const int64_t expected = pos >= 0 && pos < impulseFrames ? pos : -1;
        ASSERT_EQ(blocks[b][p], expected) << "block " << b << " step " << p;
      }
    }
  }
};

TEST_F(ScaleImpulseTest, ALongImpulseIsTraversedOnceOverTheInput) {
  const int l = 16;
  // 175 = 160 + 16 − 1, the output length the step formula divides by.
  const int64_t inputFrames = 10 * l, impulseFrames = 500;
  const auto blocks = readPositions(inputFrames, impulseFrames, l);
  const auto starts = blockStarts(inputFrames, impulseFrames, l, 10);
  expectBlocksFrom(blocks, starts, impulseFrames);
  // Each block moves on by about L · 500 / 175 frames; the last input block
  // reads near the end of the impulse file.
  for (int b = 1; b < 10; ++b) {
    EXPECT_NEAR(static_cast<double>(starts[b]), b * l * 500.0 / 175.0, 1.0) << b;
  }
  // Block 9 starts near 9 · 16 · 500/175 ≈ 411.
  EXPECT_GT(starts[9] + l, 400);
}

TEST_F(ScaleImpulseTest, AShortImpulseJumpsBackByItsLengthAndIsReadAgain) {
  // L = 16, 10 impulse frames, 64 input frames: the step 16 · (10/79 − 1) is
  // larger than the impulse, so each block jumps back by 10 and moves on by 6.
  const int l = 16;
  const auto blocks = readPositions(64, 10, l);
  // Block 1 reads frames 6 to 21; only 6 to 9 exist, so step 4 (frame 10) decodes as −1.
  expectBlocksFrom(blocks, {0, 6, 12, 18}, 10);
  EXPECT_EQ(blocks[1][0], 6);  // frames 6 … 9 read a second time
  EXPECT_EQ(blocks[1][3], 9);
  EXPECT_EQ(blocks[1][4], -1);
}

TEST_F(ScaleImpulseTest, AModeratelyShortImpulseIsReadWithABackwardsStepEachBlock) {
  // 48 impulse frames over 80 input frames, L = 16: the step is 16 · (48/95 − 1)
  // ≈ −7.9, smaller than the impulse, so it is kept and accumulated.
  const int l = 16;
  const auto blocks = readPositions(80, 48, l);
  // 95 = 80 + 16 − 1 and the step is about −7.92. The accumulator gives starts 0, 9, 17, 25 and
  // 33, and the last block's final frame, 48, lies outside the file.
  const auto starts = blockStarts(80, 48, l, 5);
  expectBlocksFrom(blocks, starts, 48);
  EXPECT_LT(starts[1], l);  // overlapping reads
}

// Without moving, the output equals a fixed rectangle-window run. L = 16 gives M = 32.
TEST_F(ConvolveTest, ScaleImpulseIsIgnoredWithoutMoving) {
  const int l = 16;
  const std::vector<float> x = noise(100, 13, 0.9f);
  const std::vector<float> h = noise(30, 14, 0.9f);
  ConvolveParams params = paramsFor(x, 1, h, 1, l);
  params.scaleImpulse = true;
  ConvolveEngine(params, progress);
  expectMatches(readSound(params.output), 0,
                reference(x, fixedImpulse(h, l, FunctionTable::kRectangle), l, 32), "fixed");
}

// The 32-bit result of a run without normalization at 0 dB: the wet signal the
// normalizing run writes to its temp file, sample for sample.
Sound wetOf(ConvolveParams params, Progress& progress) {
  // params is taken by value, so the caller's settings stay as they were. The run still writes to
  // the caller's output path, which the caller's next run overwrites.
  params.normalize = false;
  params.value = 0.0f;
  ConvolveEngine(params, progress);
  return readSound(params.output);
}

float peakOf(const Sound& sound) {
  float peak = 0.0f;
  for (float v : sound.samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST_F(ConvolveTest, NormalizeWritesSixteenBitsMixedWithTheDryInput) {
  struct Case {
    int inputChannels, impulseChannels;
    bool mixBack;
    float value;
  };
  const Case cases[] = {{1, 1, false, 30.0f}, {2, 2, false, 0.0f}, {2, 1, true, 50.0f},
                        {1, 2, true, 50.0f},  {2, 2, true, 80.0f}, {1, 1, true, 0.0f}};
  for (const Case& c : cases) {
    const int l = 40;
    const std::vector<float> x = noise(300 * c.inputChannels, 15, 0.9f);
    const std::vector<float> h = noise(60 * c.impulseChannels, 16, 0.9f);
    ConvolveParams params = paramsFor(x, c.inputChannels, h, c.impulseChannels, l);
    params.windowCode = FunctionTable::kHamming;
    const Sound wet = wetOf(params, progress);
    params.normalize = true;
    params.mixBack = c.mixBack;
    params.value = c.value;
    ScriptedProgress local;
    const ConvolveEngine engine(params, local);
    const std::string label = std::to_string(c.inputChannels) + std::to_string(c.impulseChannels) +
                              " mix " + std::to_string(c.mixBack) + " " + std::to_string(c.value);
    // Exact float equality: the normalizing run's peak must come from exactly the same wet
    // samples.
    EXPECT_EQ(engine.peak, peakOf(wet)) << label;
    // The intermediate file must be removed after normalization.
    EXPECT_FALSE(std::filesystem::exists(params.temp)) << label;
    EXPECT_EQ(local.statuses,
              (std::vector<std::string>{"Convolving", "Performing 32-bit Normalization"}));

    // (wet · A/peak + (1 − A) · dry) / 2 with A = value/100; without mixing, wet/peak.
    const float a = static_cast<float>(c.value * 0.01);
    float e = 1.0f / engine.peak;
    if (c.mixBack) e *= a;
    std::vector<float> expected;
    for (int64_t i = 0; i < wet.frames(); ++i) {
      for (int ch = 0; ch < wet.channels; ++ch) {
        float v = wet.at(i, ch) * e;
        if (c.mixBack) {
          // Output channel 0 takes input channel 0 and the other takes the last input channel, so
          // a mono input's dry signal goes to both outputs.
          const int dryChannel = ch == 0 ? 0 : c.inputChannels - 1;
          // The output is 40 − 1 frames longer than the 300-frame input; the tail has no dry part.
          const float dry = i < 300 ? x[i * c.inputChannels + dryChannel] : 0.0f;
          v = (v + (1.0f - a) * dry) / 2.0f;
        }
        expected.push_back(v);
      }
    }
    // The expected samples go through the same 16-bit writer, so comparing the stored integers
    // includes identical rounding.
    writeSound(file("expected.wav"), wet.channels, kRate, 16, expected);
    const Sound out = readSound(params.output);
    EXPECT_EQ(out.bits, 16) << label;
    EXPECT_EQ(out.channels, wet.channels) << label;
    EXPECT_EQ(readStored16(params.output), readStored16(file("expected.wav"))) << label;
  }
}

TEST_F(ConvolveTest, NormalizedPeakIsFullScale) {
  // A stereo input with a mono impulse; normalization without mix-back must reach exactly 32767 at
  // the peak.
  ConvolveParams params = paramsFor(noise(2 * 200, 17, 0.9f), 2, noise(30, 18, 0.9f), 1, 25);
  params.normalize = true;
  ConvolveEngine(params, progress);
  int peak = 0;
  for (int16_t v : readStored16(params.output)) peak = std::max(peak, std::abs(int{v}));
  EXPECT_EQ(peak, 32767);
}

TEST_F(ConvolveTest, ASilentResultNormalizesToSilenceAndMixesTheDryInputOnly) {
  const std::vector<float> x = noise(100, 19, 0.9f);
  for (bool mixBack : {false, true}) {
    // An all-zero impulse makes the wet signal silent and its peak 0.
    ConvolveParams params = paramsFor(x, 1, std::vector<float>(20, 0.0f), 1, 10);
    params.normalize = true;
    params.mixBack = mixBack;
    params.value = 40.0f;
    const ConvolveEngine engine(params, progress);
    EXPECT_EQ(engine.peak, 0.0f);
    const Sound out = readSound(params.output);
    // 100 + 10 − 1 frames.
    ASSERT_EQ(out.frames(), 109);
    for (int64_t i = 0; i < out.frames(); ++i) {
      // Value 40 gives A = 0.4, so the dry weight is 0.6, halved by the mix.
      const float dry = mixBack && i < 100 ? 0.6f * x[i] / 2.0f : 0.0f;
      // Within the 16-bit write's rounding.
      ASSERT_NEAR(out.samples[i], dry, 2.0 / 32767) << mixBack << " " << i;
    }
  }
}

TEST_F(ConvolveTest, CancelledFirstPassStillNormalizesThePartialResult) {
  const int l = 50;
  const std::vector<float> x = noise(2000, 20, 0.9f);
  const std::vector<float> h = noise(80, 21, 0.9f);
  ConvolveParams params = paramsFor(x, 1, h, 1, l);
  const Sound wet = wetOf(params, progress);
  params.normalize = true;
  // Cancel is pressed at the sixth progress report and the confirmation question is answered yes.
  ScriptedProgress cancelling(/*cancelAtReport=*/6, /*answerYes=*/true);
  const ConvolveEngine engine(params, cancelling);
  EXPECT_TRUE(engine.cancelled);
  EXPECT_EQ(cancelling.questions, std::vector<std::string>{"Are you sure you want to Cancel?"});
  EXPECT_EQ(cancelling.statuses,
            (std::vector<std::string>{"Convolving", "Performing 32-bit Normalization"}));
  EXPECT_FALSE(std::filesystem::exists(params.temp));
  // Stopped after a step past the first block: the frames written so far,
  // normalized to their own peak.
  const Sound out = readSound(params.output);
  ASSERT_GT(out.frames(), 0);
  ASSERT_LT(out.frames(), wet.frames());
  float partialPeak = 0.0f;
  // The partial output is a prefix of the full wet signal, so its peak is taken over that prefix
  // only.
  for (int64_t i = 0; i < out.frames(); ++i)
    partialPeak = std::max(partialPeak, std::fabs(wet.samples[i]));
  EXPECT_EQ(engine.peak, partialPeak);
  std::vector<float> expected(wet.samples.begin(), wet.samples.begin() + out.frames());
  // Scaling by the reciprocal matches the way the expected value is built in the normalize test
  // above.
  for (float& v : expected) v *= 1.0f / partialPeak;
  writeSound(file("expected.wav"), 1, kRate, 16, expected);
  EXPECT_EQ(readStored16(params.output), readStored16(file("expected.wav")));
}

TEST_F(ConvolveTest, CancelBeforeTheFirstOutputFrameLeavesAnEmptyValidFile) {
  for (bool normalize : {false, true}) {
    // L = 300 with 100 input frames; cancelling at the first report leaves no frame written, in
    // either output format.
    ConvolveParams params = paramsFor(noise(2 * 100, 22, 0.9f), 2, noise(400, 23, 0.9f), 1, 300);
    params.normalize = normalize;
    ScriptedProgress cancelling(1, true);
    const ConvolveEngine engine(params, cancelling);
    EXPECT_TRUE(engine.cancelled) << normalize;
    EXPECT_EQ(std::filesystem::file_size(params.output), normalize ? 80u : 94u) << normalize;
    EXPECT_FALSE(std::filesystem::exists(params.temp)) << normalize;
  }
}

// Presses Cancel at a chosen report of the normalization pass.
class CancelWhileNormalizing final : public Progress {
 public:
  explicit CancelWhileNormalizing(int report) : report_(report) {}
  // Every status update resets the flag, so only reports made while the normalization status is
  // shown are counted.
  void setStatus(const std::string& text) override { normalizing_ = text == kNormalizingStatus; }
  void setPos(int) override {
    // The report_-th normalization report presses Cancel.
    if (normalizing_ && ++reports_ == report_) pressed_ = true;
  }
  // Returns the press once and clears it, so the engine sees a single cancel request.
  bool checkCancel() override { return std::exchange(pressed_, false); }
  bool confirm(const std::string&) override { return true; }

 private:
  int report_;
  int reports_ = 0;
  bool normalizing_ = false;
  bool pressed_ = false;
};

TEST_F(ConvolveTest, CancelWhileNormalizingKeepsAShorterNormalizedOutput) {
  ConvolveParams params = paramsFor(noise(1000, 24, 0.9f), 1, noise(40, 25, 0.9f), 1, 40);
  params.normalize = true;
  CancelWhileNormalizing cancelling(3);
  const ConvolveEngine engine(params, cancelling);
  EXPECT_TRUE(engine.cancelled);
  const Sound out = readSound(params.output);
  EXPECT_GT(out.frames(), 0);
  // 1000 + 40 − 1 = 1039 is the full output length.
  EXPECT_LT(out.frames(), 1039);
  EXPECT_FALSE(std::filesystem::exists(params.temp));
}

TEST_F(ConvolveTest, CancelWithoutNormalizingKeepsTheFramesWritten) {
  ConvolveParams params = paramsFor(noise(2 * 3000, 26, 0.9f), 2, noise(2 * 50, 27, 0.9f), 2, 50);
  const Sound whole = wetOf(params, progress);
  ScriptedProgress cancelling(5, true);
  const ConvolveEngine engine(params, cancelling);
  EXPECT_TRUE(engine.cancelled);
  const Sound out = readSound(params.output);
  ASSERT_GT(out.frames(), 0);
  ASSERT_LT(out.frames(), whole.frames());
  // The frames written before cancelling are bit-for-bit the same as those of an uncancelled run.
  for (size_t i = 0; i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], whole.samples[i]) << i;
}

TEST_F(ConvolveTest, FailuresNameTheFile) {
  ConvolveParams params = paramsFor(noise(500, 30, 0.9f), 1, noise(40, 31, 0.9f), 1, 30);
  // The impulse path points to a file that was never written.
  params.impulse = file("missing.wav");
  params.normalize = true;
  try {
    ConvolveEngine(params, progress);
    FAIL() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to open " + file("missing.wav") + " . (No such file or directory)");
  }
  // A failed open leaves neither the output nor the intermediate file behind.
  EXPECT_FALSE(std::filesystem::exists(params.output));
  EXPECT_FALSE(std::filesystem::exists(params.temp));
}

TEST_F(ConvolveTest, AnImpulseBelowTwoFramesIsRefused) {
  ConvolveParams params = paramsFor(noise(500, 32, 0.9f), 1, noise(40, 33, 0.9f), 1, 30, 500);
  // 0.0029 · 500 = 1.45 frames, below the two-frame minimum, so the run is refused before any
  // output is created.
  params.impulseSeconds = 0.0029f;  // 1.45 frames at 500 Hz
  try {
    ConvolveEngine(params, progress);
    FAIL() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "An impulse of 0.0029 seconds is shorter than 2 frames at 500 Hz.");
  }
  EXPECT_FALSE(std::filesystem::exists(params.output));
}

TEST_F(ConvolveTest, WithoutNormalizingTheOutputKeepsTheInputsDepth) {
  const int l = 10;
  const std::vector<float> h(l, 0.5f);
  for (int bits : {8, 16, 24}) {
    // The one-sample input is only a placeholder; the next line replaces it with a file of the
    // tested depth.
    ConvolveParams params = paramsFor({0.0f}, 1, h, 1, l);
    writeSound(params.input, 1, kRate, bits, noise(200, 34, 0.9f));
    // The quantized samples as read back feed the reference, so the input's own rounding does not
    // count against the output.
    const Sound in = readSound(params.input);
    params.value = 10.0f;
    const ConvolveEngine engine(params, progress);
    EXPECT_EQ(engine.inputBits, bits);
    const Sound out = readSound(params.output);
    EXPECT_EQ(out.bits, bits);
    std::vector<double> expected =
        reference(in.samples, fixedImpulse(h, l, FunctionTable::kRectangle), l, 32);
    ASSERT_EQ(out.frames(), static_cast<int64_t>(expected.size()));
    // Two stored steps: the write's rounding and the float arithmetic's.
    const double step = 4.0 / (1 << bits);
    for (size_t i = 0; i < expected.size(); ++i) {
      // The 10 dB gain scales amplitude by 10, as in the first test.
      ASSERT_NEAR(out.samples[i], 10 * expected[i], step) << bits << " bits, frame " << i;
    }
  }
}

}  // namespace
