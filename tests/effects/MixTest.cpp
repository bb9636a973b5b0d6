// The dry/wet mix of the effects' runs: the effect's result and its reference
// input, in step, before any normalization.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "effects/convolve/ConvolveRun.h"
#include "effects/decimate/DecimateRun.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "effects/ringmod/RingModulateRun.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"
#include "effects/vocoder/VocoderRun.h"

namespace {

// Each noise input is this many frames long. The aligned test checks output lengths against it:
// exactly kFrames, kFrames - 37 for the offset ring modulation, or more than kFrames for Convolve.
constexpr int kFrames = 5000;
constexpr int kRate = 44100;

// The files of one mixed run: `in` the reference input, `other` a second
// input (model, carrier, impulse, modulating file), both noise.
struct MixFiles {
  // The members are initialized in declaration order. `dir` must come first, because the
  // initializers of `in` and `other` call dir.file().
  TempDir dir;
  std::string in = dir.file("in.wav");
  std::string other = dir.file("other.wav");
};

// One effect's run with the options given, its delay for those values.
struct MixCase {
  const char* name;
  // Each runner writes into `out` with the options given and returns outputDelay() of the params
  // it ran with. The fixture stores that value so the dry input can be shifted by it.
  int64_t (*run)(const MixFiles& files, const std::string& out, const RunOptions& options);
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const MixCase& c, std::ostream* os) {
  *os << c.name;
}

int64_t runEq(const MixFiles& f, const std::string& out, const RunOptions& options) {
  EqMatcherParams p;
  p.model = f.other;
  p.input = f.in;
  p.output = out;
  p.frameSize = 256;
  // Normalization is off so the output keeps the mix's own levels. The tests compare it sample for
  // sample with the wet and dry inputs.
  p.normalize = false;
  p.options = options;
  ScriptedProgress progress;
  runEqMatcher(p, progress);
  return outputDelay(p);
}

int64_t runVocoder(const MixFiles& f, const std::string& out, const RunOptions& options) {
  VocoderParams p;
  p.carrier = f.other;
  // The modulator is `in`, so the reference input that the dry share follows is the modulator, not
  // the carrier.
  p.modulator = f.in;
  p.output = out;
  p.bands = 256;
  p.overlap = 3;
  p.options = options;
  ScriptedProgress progress;
  runVocoder(p, progress);
  return outputDelay(p);
}

int64_t runMicroscope(const MixFiles& f, const std::string& out, const RunOptions& options) {
  SpectralMicroscopeParams p;
  p.input = f.in;
  p.output = out;
  p.frameSize = 128;
  p.options = options;
  ScriptedProgress progress;
  runSpectralMicroscope(p, progress);
  return outputDelay(p);
}

int64_t runPhaseVocoder(const MixFiles& f, const std::string& out, const RunOptions& options) {
  PhaseVocoderParams p;
  p.input = f.in;
  p.output = out;
  p.frameSize = 128;
  p.options = options;
  ScriptedProgress progress;
  runPhaseVocoder(p, progress);
  return outputDelay(p);
}

int64_t runConvolve(const MixFiles& f, const std::string& out, const RunOptions& options) {
  ConvolveParams p;
  p.input = f.in;
  p.impulse = f.other;
  p.output = out;
  // 100 frames of the impulse at kRate.
  p.impulseSeconds = 100.0f / kRate;
  p.value = 20.0f;  // the gain: a raw convolution is small
  p.options = options;
  ScriptedProgress progress;
  runConvolve(p, progress);
  return outputDelay(p);
}

int64_t runRingModOffset(const MixFiles& f, const std::string& out, const RunOptions& options) {
  RingModulateParams p;
  // Offset mode reads only input1. The offset of 37 is what the aligned test expects to see
  // dropped: output frame i is input frame i + 37.
  p.mode = kRingModeOffset;
  p.input1 = f.in;
  p.output = out;
  p.offset = 37;
  // Normalization is off, as for the EQ matcher, so the mixed levels stay comparable.
  p.normalize = false;
  p.options = options;
  ScriptedProgress progress;
  runRingModulate(p, progress);
  return outputDelay(p);
}

int64_t runDecimate(const MixFiles& f, const std::string& out, const RunOptions& options) {
  DecimateParams p;
  p.input = f.in;
  p.output = out;
  p.bitReduction = true;
  // The input is reduced to 4 bits. This is a coarse change, so the wet result clearly differs
  // from the dry input.
  p.nBits = 4;
  p.options = options;
  ScriptedProgress progress;
  runDecimate(p, progress);
  return outputDelay(p);
}

// Each entry becomes one instantiation of every TEST_P below, named by its `name` field.
const MixCase kMixCases[] = {
    {"EqMatcher", runEq},          {"Vocoder", runVocoder},
    {"Microscope", runMicroscope}, {"PhaseVocoder", runPhaseVocoder},
    {"Convolve", runConvolve},     {"RingModulateOffset", runRingModOffset},
    {"Decimate", runDecimate},
};

class MixTest : public ::testing::TestWithParam<MixCase> {
 protected:
  // Noise inputs at `bits`, mono.
  void writeInputs(int bits) {
    // The seeds 3 and 5 make the two noise inputs differ. Both are mono at the amplitude 0.4.
    writeSound(files.in, 1, kRate, bits, noise(kFrames, 3, 0.4f));
    writeSound(files.other, 1, kRate, bits, noise(kFrames, 5, 0.4f));
  }

  // `delay` is overwritten on every call, so after two runs it holds the delay of the later one.
  // The tests read it only after both runs, and both runs of a case state the same delay.
  Sound run(const std::string& name, double mixPercent, bool align = false) {
    RunOptions options;
    options.mixPercent = mixPercent;
    options.align = align;
    delay = GetParam().run(files, files.dir.file(name), options);
    return readSound(files.dir.file(name));
  }

  // The input's frame at output frame i: in step with the result.
  float dryAt(const Sound& dry, int64_t i, int64_t shift) const {
    // Output frames before the shift, or past the input's end, have no dry frame and get 0. With a
    // shift of 128, output frames 0..127 expect silence and frame 128 expects input frame 0.
    const int64_t j = i - shift;
    return j >= 0 && j < dry.frames() ? dry.at(j, 0) : 0.0f;
  }

  MixFiles files;
  int64_t delay = 0;
};

// A 0% mix must give exactly the shifted dry input, at the wet run's bit depth and length.
TEST_P(MixTest, NoMixIsTheDryInputInStepWithTheResultAtItsDepth) {
  writeInputs(16);
  const Sound dry = readSound(files.in);
  const Sound wet = run("wet.wav", 100.0);
  const Sound mixed = run("dry.wav", 0.0);
  EXPECT_EQ(mixed.bits, wet.bits);
  ASSERT_EQ(mixed.frames(), wet.frames());
  // The Phase Vocoder's dry sound is in step with its analysis frame.
  const int64_t shift = GetParam().run == runPhaseVocoder ? 128 : delay;
  for (int64_t i = 0; i < mixed.frames(); ++i)
    ASSERT_EQ(mixed.at(i, 0), dryAt(dry, i, shift)) << "frame " << i;
}

TEST_P(MixTest, HalfMixIsTheMeanOfTheResultAndTheDryInput) {
  // These inputs are written at 32 bits, where the other mix tests use 16. The comparison below
  // allows only 1e-6.
  writeInputs(32);
  const Sound dry = readSound(files.in);
  const Sound wet = run("wet.wav", 100.0);
  const Sound mixed = run("half.wav", 50.0);
  ASSERT_EQ(mixed.frames(), wet.frames());
  const int64_t shift = GetParam().run == runPhaseVocoder ? 128 : delay;
  for (int64_t i = 0; i < mixed.frames(); ++i) {
    // The mean of the wet and dry samples. For example, wet 0.3 and dry -0.1 give 0.1.
    const float expected = (wet.at(i, 0) + dryAt(dry, i, shift)) / 2.0f;
    ASSERT_NEAR(mixed.at(i, 0), expected, 1e-6f) << "frame " << i;
  }
}

// With align on and a 0% mix, the output must be the input itself, not shifted by any delay.
TEST_P(MixTest, AlignedDryMixIsTheInputItself) {
  writeInputs(16);
  const Sound dry = readSound(files.in);
  const Sound mixed = run("aligned.wav", 0.0, true);
  const MixCase& c = GetParam();
  if (c.run == runRingModOffset) {
    // Ring modulation has nothing to align: the dry input follows the frames it leads by.
    ASSERT_EQ(mixed.frames(), kFrames - 37);
    // Output frame 0 is input frame 37, and the last output frame is input frame 4999.
    for (int64_t i = 0; i < mixed.frames(); ++i) ASSERT_EQ(mixed.at(i, 0), dry.at(i + 37, 0));
    return;
  }
  // Nor convolution: the impulse's tail stays, silent here.
  if (c.run == runConvolve) {
    ASSERT_GT(mixed.frames(), kFrames);
  } else {
    ASSERT_EQ(mixed.frames(), kFrames);
  }
  for (int64_t i = 0; i < mixed.frames(); ++i)
    ASSERT_EQ(mixed.at(i, 0), i < kFrames ? dry.at(i, 0) : 0.0f) << "frame " << i;
}

// The lambda names each instantiated test after the case's `name`, for example
// EveryMixedEffect/MixTest.Decimate.
INSTANTIATE_TEST_SUITE_P(EveryMixedEffect, MixTest, ::testing::ValuesIn(kMixCases),
                         [](const ::testing::TestParamInfo<MixCase>& info) {
                           return std::string(info.param.name);
                         });

// The normalization scales the mix, so the mix's peak is full scale.
TEST(MixNormalizationTest, NormalizesTheMixNotTheResult) {
  MixFiles f;
  // The input is loud (0.9) and the second file quiet (0.1), so the result at a 30% mix is not at
  // full scale before normalization.
  std::vector<float> loud = noise(kFrames, 3, 0.9f);
  writeSound(f.in, 1, kRate, 32, loud);
  writeSound(f.other, 1, kRate, 32, noise(kFrames, 5, 0.1f));
  auto run = [&](const std::string& out, double mix, bool normalize) {
    RingModulateParams p;
    p.input1 = f.in;
    p.input2 = f.other;
    p.output = f.dir.file(out);
    p.normalize = normalize;
    p.options.mixPercent = mix;
    // Float depth keeps the samples unrounded, so the normalized output can be checked against raw
    // / peak to 1e-6.
    p.options.depth = Depth::Float;
    ScriptedProgress progress;
    runRingModulate(p, progress);
    return readSound(p.output);
  };
  const Sound raw = run("raw.wav", 30.0, false);
  const Sound normalized = run("normalized.wav", 30.0, true);
  const float peak = largestMagnitude(raw);
  ASSERT_GT(peak, 0.0f);
  EXPECT_FLOAT_EQ(largestMagnitude(normalized), 1.0f);
  ASSERT_EQ(normalized.frames(), raw.frames());
  // Normalizing must divide the whole mix by its peak. For example, with a raw peak of 0.5 every
  // sample doubles, and a raw 0.2 becomes 0.4.
  for (int64_t i = 0; i < raw.frames(); ++i)
    ASSERT_NEAR(normalized.at(i, 0), raw.at(i, 0) / peak, 1e-6f);
}

// Convolve's normalized result is the wet part: the convolution at full scale,
// mixed, and the mix brought to full scale.
TEST(MixNormalizationTest, ConvolveMixesItsNormalizedResult) {
  MixFiles f;
  writeSound(f.in, 1, kRate, 32, noise(kFrames, 3, 0.5f));
  // The impulse is 200 frames of noise, matching the impulseSeconds of 200 / kRate below.
  writeSound(f.other, 1, kRate, 32, noise(200, 5, 0.5f));
  auto run = [&](const std::string& out, double mix) {
    ConvolveParams p;
    p.input = f.in;
    p.impulse = f.other;
    p.output = f.dir.file(out);
    p.impulseSeconds = 200.0f / kRate;
    p.normalize = true;
    p.options.mixPercent = mix;
    p.options.depth = Depth::Float;
    ScriptedProgress progress;
    runConvolve(p, progress);
    return readSound(p.output);
  };
  // The 100% run gives the wet part alone, already normalized to full scale. The 40% mix is built
  // from it below.
  const Sound wet = run("wet.wav", 100.0);
  const Sound mixed = run("mixed.wav", 40.0);
  const Sound dry = readSound(f.in);
  ASSERT_EQ(mixed.frames(), wet.frames());
  std::vector<double> expected(static_cast<size_t>(wet.frames()));
  double peak = 0.0;
  for (int64_t i = 0; i < wet.frames(); ++i) {
    // The wet output is longer than the input by the impulse's tail, and the dry input counts as 0
    // past its end.
    const double d = i < dry.frames() ? dry.at(i, 0) : 0.0;
    // At a 40% mix the wet share is 0.4 and the dry share 0.6. For example, wet 0.5 and dry 0.2
    // give 0.32.
    expected[static_cast<size_t>(i)] = 0.4 * wet.at(i, 0) + 0.6 * d;
    peak = std::max(peak, std::fabs(expected[static_cast<size_t>(i)]));
  }
  EXPECT_FLOAT_EQ(largestMagnitude(mixed), 1.0f);
  for (int64_t i = 0; i < wet.frames(); ++i)
    ASSERT_NEAR(mixed.at(i, 0), expected[static_cast<size_t>(i)] / peak, 1e-5) << "frame " << i;
}

// A mono reference under a stereo result: the dry input goes to both channels.
TEST(MixChannelsTest, MonoDryInputFeedsBothChannelsOfAStereoResult) {
  MixFiles f;
  writeSound(f.in, 1, kRate, 16, noise(kFrames, 3, 0.4f));
  // 2 * kFrames interleaved samples make a stereo model of kFrames frames.
  std::vector<float> stereo = noise(2 * kFrames, 9, 0.4f);
  writeSound(f.other, 2, kRate, 16, stereo);
  EqMatcherParams p;
  p.model = f.other;
  p.input = f.in;
  p.output = f.dir.file("out.wav");
  p.normalize = false;
  p.options.mixPercent = 0.0;
  p.options.align = true;
  ScriptedProgress progress;
  runEqMatcher(p, progress);
  const Sound dry = readSound(f.in);
  const Sound out = readSound(p.output);
  // The output takes the stereo model's two channels, and the mono dry input is copied into each.
  ASSERT_EQ(out.channels, 2);
  ASSERT_EQ(out.frames(), kFrames);
  for (int64_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(out.at(i, 0), dry.at(i, 0));
    ASSERT_EQ(out.at(i, 1), dry.at(i, 0));
  }
}

TEST(MixRefusalTest, ConvolveRefusesAMixBesideMixBack) {
  MixFiles f;
  writeSound(f.in, 1, kRate, 16, noise(kFrames, 3, 0.4f));
  writeSound(f.other, 1, kRate, 16, noise(100, 5, 0.4f));
  ConvolveParams p;
  p.input = f.in;
  p.impulse = f.other;
  p.output = f.dir.file("out.wav");
  p.impulseSeconds = 100.0f / kRate;
  p.normalize = true;
  // mixBack is combined with a mixPercent of 60, and that pairing must throw BaseError.
  p.mixBack = true;
  p.value = 50.0f;
  p.options.mixPercent = 60.0;
  ScriptedProgress progress;
  EXPECT_THROW(runConvolve(p, progress), BaseError);
  // The refused run must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(p.output));
}

}  // namespace
