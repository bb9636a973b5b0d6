// Every effect's outputDelay() against the lag measured on its output: noise
// through the effect, cross-correlated with the noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "effects/convolve/ConvolveRun.h"
#include "effects/decimate/DecimateRun.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "effects/freqextractor/FreqExtractorRun.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "effects/ringmod/RingModulateRun.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"
#include "effects/vocoder/VocoderRun.h"

namespace {

// 6000 frames of noise, long enough for a correlation over lags up to kLongestLag.
constexpr int kFrames = 6000;
constexpr int kRate = 44100;
// The upper bound of the lag search. The largest delay in the cases below is 384.
constexpr int64_t kLongestLag = 1500;

// The lag (0 ... kLongestLag) at which `output` channel `channel` best matches
// `input` channel 0.
int64_t measuredLag(const Sound& input, const Sound& output, int channel) {
  // If no lag gives a positive sum, the function returns -1, and that fails any comparison with a
  // stated delay.
  int64_t best = -1;
  double bestSum = 0.0;
  for (int64_t lag = 0; lag <= kLongestLag; ++lag) {
    double sum = 0.0;
    // The loop stops where the output ends, so a long lag sums over fewer frames.
    for (int64_t i = 0; i < input.frames() && i + lag < output.frames(); ++i)
      sum += static_cast<double>(input.at(i, 0)) * output.at(i + lag, channel);
    // The strict comparison keeps the earliest lag when two lags tie.
    if (sum > bestSum) {
      bestSum = sum;
      best = lag;
    }
  }
  return best;
}

// One effect's run over `in` (noise, mono or stereo alike) into `out`; returns
// its outputDelay() for the values it ran with, and says which file and channel
// carry the noise.
struct DelayCase {
  const char* name;
  bool stereoInput;
  // `dir` lets a runner write helper files into the test's own temporary directory, such as the
  // unit impulse, the constant file or the FreqExtractor's second output.
  std::function<int64_t(const TempDir& dir, const std::string& in, const std::string& out,
                        const RunOptions& options)>
      run;
  int64_t expected;  // the delay as stated, so that a formula that drifts shows
  // Aligned: the lag left (the Phase Vocoder's stretch), or -1 for an effect
  // that has nothing to align and ignores the option.
  int64_t alignedLag;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture adds nothing: each test builds its own TempDir and noise.
class OutputDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(OutputDelayTest, OutputLagsTheInputByTheStatedDelay) {
  const DelayCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.file("in.wav");
  const std::string out = dir.file("out.wav");
  const int channels = c.stereoInput ? 2 : 1;
  std::vector<float> mono = noise(kFrames, 7, 0.5f);
  std::vector<float> samples;
  // Each mono sample is repeated once per channel, so a stereo input has two identical interleaved
  // channels.
  for (float v : mono) samples.insert(samples.end(), static_cast<size_t>(channels), v);
  writeSound(in, channels, kRate, 32, samples);

  const int64_t stated = c.run(dir, in, out, RunOptions{});
  EXPECT_EQ(stated, c.expected);
  // Only channel 0 of the output is measured. With identical input channels, that is enough to
  // check the stated delay.
  EXPECT_EQ(measuredLag(readSound(in), readSound(out), 0), stated);
}

TEST_P(OutputDelayTest, AlignedOutputIsInStepWithTheInputAndAsLong) {
  const DelayCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.file("in.wav");
  const std::string out = dir.file("out.wav");
  const std::string aligned = dir.file("aligned.wav");
  const int channels = c.stereoInput ? 2 : 1;
  std::vector<float> mono = noise(kFrames, 11, 0.5f);
  std::vector<float> samples;
  for (float v : mono) samples.insert(samples.end(), static_cast<size_t>(channels), v);
  writeSound(in, channels, kRate, 32, samples);
  RunOptions align;
  align.align = true;
  // The aligned run and the plain run read the same input and write to different files.
  c.run(dir, in, aligned, align);
  const Sound shaped = readSound(aligned);
  c.run(dir, in, out, RunOptions{});
  const Sound plain = readSound(out);

  if (c.alignedLag < 0) {
    // An effect that ignores `align` must give the plain run's samples exactly.
    EXPECT_EQ(shaped.samples, plain.samples);
    return;
  }
  EXPECT_EQ(measuredLag(readSound(in), shaped, 0), c.alignedLag);
  // The aligned output is as long as the input plus the lag that remains. For PhaseVocoderRatio399
  // that is 6000 + 256 = 6256 frames.
  ASSERT_EQ(shaped.frames(), kFrames + c.alignedLag);
  // The same samples as the plain run, less the frame delay at the start (the
  // Phase Vocoder's runs on further, so its end is compared up to the plain one's).
  const int64_t dropped = c.expected - c.alignedLag;
  // `common` is the overlap of the two outputs once the plain one is shifted by `dropped`. Beyond
  // it, only the aligned output has frames.
  const int64_t common = std::min(shaped.frames(), plain.frames() - dropped);
  for (int64_t i = 0; i < common; ++i) {
    for (int ch = 0; ch < shaped.channels; ++ch)
      ASSERT_EQ(shaped.at(i, ch), plain.at(i + dropped, ch)) << "frame " << i;
  }
  // Past the plain run's end the input's last frames still come out.
  if (common < shaped.frames()) {
    double energy = 0.0;
    // The sum of magnitudes is positive as long as any trailing sample is nonzero.
    for (int64_t i = common; i < shaped.frames(); ++i) energy += std::fabs(shaped.at(i, 0));
    EXPECT_GT(energy, 0.0);
  }
}

int64_t runEq(const TempDir& dir, const std::string& in, const std::string& out,
              const RunOptions& options) {
  // This runner makes no extra files.
  static_cast<void>(dir);
  EqMatcherParams p;
  p.model = in;  // a model that is the input: every gain 1
  p.input = in;
  p.output = out;
  p.normalize = false;
  p.options = options;
  ScriptedProgress progress;
  runEqMatcher(p, progress);
  return outputDelay(p);
}

int64_t runExtract(const TempDir& dir, const std::string& in, const std::string& out,
                   const RunOptions& options) {
  FreqExtractorParams p;
  p.inputPath = in;  // both channels alike: all of it in-phase, the I/O file's left
  p.ioPath = out;
  // The second output goes to its own file in `dir`. The delay is measured on the I/O file.
  p.lrPath = dir.file("lr.wav");
  p.frameSize = 256;
  p.overlap = 3;
  p.options = options;
  ScriptedProgress progress;
  runFreqExtractor(p, progress);
  return outputDelay(p);
}

int64_t runVocoder(const TempDir& dir, const std::string& in, const std::string& out,
                   const RunOptions& options) {
  static_cast<void>(dir);
  VocoderParams p;
  p.carrier = in;
  p.modulator = in;
  p.output = out;
  p.bands = 256;
  p.overlap = 2;
  p.vchans = 1;  // one channel: each spectrum scaled as a whole, phases kept
  p.options = options;
  ScriptedProgress progress;
  runVocoder(p, progress);
  return outputDelay(p);
}

// The frame size and overlap are arguments, so the two microscope cases share this runner.
int64_t runMicroscope(int bands, int overlap, const std::string& in, const std::string& out,
                      const RunOptions& options) {
  SpectralMicroscopeParams p;
  p.input = in;
  p.output = out;
  p.frameSize = bands;
  p.overlap = overlap;
  p.options = options;
  ScriptedProgress progress;
  runSpectralMicroscope(p, progress);
  return outputDelay(p);
}

// The time ratio is an argument, so the 100 and 399.9 cases share this runner. Their stated delays
// are 128 and 384.
int64_t runPhaseVocoder(float ratio, const std::string& in, const std::string& out,
                        const RunOptions& options) {
  PhaseVocoderParams p;
  p.input = in;
  p.output = out;
  p.frameSize = 128;
  p.overlap = 3;
  p.timeRatio = ratio;
  p.options = options;
  ScriptedProgress progress;
  runPhaseVocoder(p, progress);
  return outputDelay(p);
}

int64_t runConvolveThroughUnitImpulse(const TempDir& dir, const std::string& in,
                                      const std::string& out, const RunOptions& options) {
  const std::string impulse = dir.file("unit.wav");
  // A 64-frame impulse whose first sample is 1 and the rest 0. Convolving with it reproduces the
  // input at lag 0, followed by a silent tail.
  std::vector<float> unit(64, 0.0f);
  unit[0] = 1.0f;
  writeSound(impulse, 1, kRate, 32, unit);
  ConvolveParams p;
  p.input = in;
  p.impulse = impulse;
  p.output = out;
  p.impulseSeconds = 64.0f / kRate;
  p.options = options;
  ScriptedProgress progress;
  runConvolve(p, progress);
  return outputDelay(p);
}

int64_t runRingModByConstant(const TempDir& dir, const std::string& in, const std::string& out,
                             const RunOptions& options) {
  const std::string constant = dir.file("half.wav");
  // A constant 0.5 as the second input scales the input by half. The correlation still peaks at
  // lag 0.
  writeSound(constant, 1, kRate, 32, std::vector<float>(kFrames, 0.5f));
  RingModulateParams p;
  p.mode = kRingModeFiles;
  p.input1 = in;
  p.input2 = constant;
  p.output = out;
  p.normalize = false;
  p.options = options;
  ScriptedProgress progress;
  runRingModulate(p, progress);
  return outputDelay(p);
}

int64_t runDecimateBitReduced(const TempDir& dir, const std::string& in, const std::string& out,
                              const RunOptions& options) {
  static_cast<void>(dir);
  DecimateParams p;
  p.input = in;
  p.output = out;
  p.bitReduction = true;
  // 12-bit reduction changes the samples only slightly, so the correlation still peaks at lag 0.
  p.nBits = 12;
  p.options = options;
  ScriptedProgress progress;
  runDecimate(p, progress);
  return outputDelay(p);
}

// Each row gives the expected delay and the lag expected after aligning. FreqExtractor expects 256
// - 85 = 171. A -1 in the last column marks the three effects whose aligned output must match the
// plain one.
INSTANTIATE_TEST_SUITE_P(
    EveryEffect, OutputDelayTest,
    ::testing::Values(
        DelayCase{"EqMatcher512Overlap4", false, runEq, 384, 0},
        DelayCase{"FreqExtractor256Overlap3", true, runExtract, 256 - 85, 0},
        DelayCase{"Vocoder256Overlap2", false, runVocoder, 128, 0},
        DelayCase{"Microscope128Overlap4", false,
                  [](const TempDir&, const std::string& in, const std::string& out,
                     const RunOptions& options) { return runMicroscope(128, 4, in, out, options); },
                  96, 0},
        DelayCase{"MicroscopeOverlap1", true,
                  [](const TempDir&, const std::string& in, const std::string& out,
                     const RunOptions& options) { return runMicroscope(256, 1, in, out, options); },
                  0, 0},
        DelayCase{
            "PhaseVocoderRatio100", false,
            [](const TempDir&, const std::string& in, const std::string& out,
               const RunOptions& options) { return runPhaseVocoder(100.0f, in, out, options); },
            128, 0},
        DelayCase{
            "PhaseVocoderRatio399", true,
            [](const TempDir&, const std::string& in, const std::string& out,
               const RunOptions& options) { return runPhaseVocoder(399.9f, in, out, options); },
            384, 256},
        DelayCase{"Convolve", false, runConvolveThroughUnitImpulse, 0, -1},
        DelayCase{"RingModulate", true, runRingModByConstant, 0, -1},
        DelayCase{"Decimate", false, runDecimateBitReduced, 0, -1}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

}  // namespace
