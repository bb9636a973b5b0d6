// The preview of every effect against its own full run: the same samples over
// the stretch, the level rule of normalizing runs, and nothing written where
// the run's params point.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "effects/convolve/ConvolvePreview.h"
#include "effects/decimate/DecimatePreview.h"
#include "effects/eqmatcher/EqMatcherPreview.h"
#include "effects/freqextractor/FreqExtractorPreview.h"
#include "effects/phasevocoder/PhaseVocoderPreview.h"
#include "effects/ringmod/RingModulatePreview.h"
#include "effects/spectralmicroscope/SpectralMicroscopePreview.h"
#include "effects/vocoder/VocoderPreview.h"

namespace {

constexpr int kRate = 8000;
constexpr double kInputSeconds = 3.0;
constexpr PreviewStretch kStretch = {0.0, 2.0};
constexpr int64_t kStretchFrames = 16000;

// Records the level factors a full run reports.
class GainRecorder final : public Progress {
 public:
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  bool checkCancel() override { return false; }
  bool confirm(const std::string&) override { return true; }
  void levelGain(double factor) override { gains.push_back(factor); }
  std::vector<double> gains;
};

// A decaying tone under noise, different for each seed.
std::vector<float> material(int channels, double seconds, unsigned seed, float amplitude) {
  const auto frames = static_cast<int64_t>(seconds * kRate);
  std::vector<float> samples = noise(frames * channels, seed, amplitude / 4);
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[i * channels + c] +=
          amplitude / 2 * static_cast<float>(std::sin(0.05 * (c + 1) * static_cast<double>(i)));
  // Louder after the stretch: the whole file's peak is not the stretch's.
  for (int64_t i = static_cast<int64_t>(2.2 * kRate) * channels; i < frames * channels; ++i)
    samples[i] *= 1.5f;
  return samples;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PreviewTest : public ::testing::Test {
 public:
  PreviewTest() {
    writeSound(mono, 1, kRate, 16, material(1, kInputSeconds, 1, 0.5f));
    writeSound(other, 1, kRate, 16, material(1, kInputSeconds, 2, 0.7f));
    writeSound(stereo, 2, kRate, 16, material(2, kInputSeconds, 3, 0.6f));
    writeSound(impulse, 1, kRate, 16, material(1, kInputSeconds, 4, 0.3f));
  }

  TempDir dir;
  SystemTempIn systemTemp{dir.file("tmp")};
  std::string mono = dir.file("mono.wav");
  std::string other = dir.file("other.wav");
  std::string stereo = dir.file("stereo.wav");
  std::string impulse = dir.file("impulse.wav");
  std::string full = dir.file("full.wav");
};

// One effect: its full run into `output` and its preview, of the same settings.
struct EffectCase {
  std::string name;
  std::function<void(const std::string& output, const RunOptions& options, Progress& progress)>
      full;
  std::function<Preview(const PreviewRequest& request, const RunOptions& options)> preview;
  // The frames that must agree: the stretch, less what a spectral effect's
  // last frames read past it (their overlap-add needs input the stretch does
  // not hold).
  int64_t exactFrames;
  // How far a sample may stray: 0 but where the effect's arithmetic depends
  // on the input's length (set below, with the reason).
  double tolerance = 0.0;
};

// A case from an effect's params, its run and preview functions and how its
// output is named.
template <typename P, typename Run, typename Make, typename Name>
EffectCase effectCase(std::string name, const P& params, Run run, Make make, Name nameOutput,
                      int64_t exactFrames) {
  return {std::move(name),
          [=](const std::string& output, const RunOptions& options, Progress& progress) {
            P p = params;
            p.options = options;
            nameOutput(p, output);
            run(p, progress);
          },
          [=](const PreviewRequest& request, const RunOptions& options) {
            P p = params;
            p.options = options;
            // The names a full run would write: a preview must leave them alone.
            nameOutput(p, std::string("/nonexistent/never-written.wav"));
            ScriptedProgress progress;
            return make(p, request, progress);
          },
          exactFrames};
}

template <typename P>
void setOutput(P& p, const std::string& output) {
  p.output = output;
}

std::vector<EffectCase> effects(const PreviewTest& t, bool normalize) {
  std::vector<EffectCase> cases;
  // Convolve transforms its blocks in batches whose sizes follow the input's
  // length, and a batch's last odd block takes another kernel that rounds
  // differently: as floats, a sample of the stretch may differ from the full
  // run's by a step or two (rounded to 16 bits they agree).
  constexpr double kBatchRounding = 4e-7;
  const auto ringRun = [](const RingModulateParams& p, Progress& g) { runRingModulate(p, g); };
  RingModulateParams ring;
  ring.input1 = t.mono;
  ring.input2 = t.other;
  ring.normalize = normalize;
  ring.gainDb = 3.0f;
  cases.push_back(effectCase("ringmod files", ring, ringRun, previewRingModulate,
                             setOutput<RingModulateParams>, kStretchFrames));
  ring.mode = kRingModeOffset;
  ring.offset = 37;
  cases.push_back(effectCase("ringmod offset", ring, ringRun, previewRingModulate,
                             setOutput<RingModulateParams>, kStretchFrames - ring.offset));
  ring.mode = kRingModeOscillator;
  ring.input1 = t.stereo;
  cases.push_back(effectCase("ringmod oscillator", ring, ringRun, previewRingModulate,
                             setOutput<RingModulateParams>, kStretchFrames));

  const auto convolveRun = [](const ConvolveParams& p, Progress& g) { runConvolve(p, g); };
  ConvolveParams convolve;
  convolve.input = t.stereo;
  convolve.impulse = t.impulse;
  convolve.impulseSeconds = 0.25f;
  convolve.normalize = normalize;
  convolve.value = normalize ? 0.0f : -3.0f;
  cases.push_back(effectCase("convolve", convolve, convolveRun, previewConvolve,
                             setOutput<ConvolveParams>, kStretchFrames));
  cases.back().tolerance = normalize ? kBatchRounding : 0.0;
  convolve.input = t.mono;
  convolve.moving = true;
  convolve.brighten = true;
  cases.push_back(effectCase("convolve moving", convolve, convolveRun, previewConvolve,
                             setOutput<ConvolveParams>, kStretchFrames));
  cases.back().tolerance = normalize ? kBatchRounding : 0.0;
  if (normalize) {
    convolve.moving = false;
    convolve.brighten = false;
    convolve.mixBack = true;
    convolve.value = 40.0f;
    cases.push_back(effectCase("convolve mixed back", convolve, convolveRun, previewConvolve,
                               setOutput<ConvolveParams>, kStretchFrames));
    cases.back().tolerance = kBatchRounding;
  }

  EqMatcherParams eq;
  eq.model = t.other;
  eq.input = t.stereo;
  eq.normalize = normalize;
  eq.gainDb = 1.5f;
  eq.smearPercent = 60;
  cases.push_back(effectCase(
      "eqmatcher", eq, [](const EqMatcherParams& p, Progress& g) { runEqMatcher(p, g); },
      [](const EqMatcherParams& p, const PreviewRequest& r, Progress& g) {
        return previewEqMatcher(p, r, g);
      },
      setOutput<EqMatcherParams>, kStretchFrames - 2 * eq.frameSize));

  VocoderParams vocoder;
  vocoder.carrier = t.other;
  vocoder.modulator = t.mono;
  vocoder.normalize = normalize;
  vocoder.gain = 2;
  cases.push_back(effectCase(
      "vocoder", vocoder, [](const VocoderParams& p, Progress& g) { runVocoder(p, g); },
      previewVocoder, setOutput<VocoderParams>, kStretchFrames - 2 * vocoder.bands));

  if (normalize) return cases;

  DecimateParams decimate;
  decimate.input = t.stereo;
  decimate.bitReduction = true;
  decimate.nBits = 6;
  decimate.filter1 = true;
  decimate.filterMode1 = 1;
  decimate.filterCutoff1 = 2000.0f;
  decimate.downsample = true;
  decimate.targetSR = 3000.0f;
  // The hold's average takes `latency` frames past each output frame (8000 /
  // 3000, truncated, plus one): the stretch's last ones lack them.
  cases.push_back(effectCase("decimate", decimate, runDecimate, previewDecimate,
                             setOutput<DecimateParams>, kStretchFrames - 3));

  FreqExtractorParams extract;
  extract.inputPath = t.stereo;
  extract.IThresh = -30.0f;
  cases.push_back(effectCase(
      "freqextractor", extract, runFreqExtractor, previewFreqExtractor,
      [](FreqExtractorParams& p, const std::string& output) {
        p.ioPath = output;
        p.lrPath = output + ".lr.wav";
      },
      kStretchFrames - 2 * extract.frameSize));

  SpectralMicroscopeParams microscope;
  microscope.input = t.mono;
  cases.push_back(effectCase("microscope", microscope, runSpectralMicroscope,
                             previewSpectralMicroscope, setOutput<SpectralMicroscopeParams>,
                             kStretchFrames - 2 * microscope.frameSize));

  PhaseVocoderParams phase;
  phase.input = t.stereo;
  cases.push_back(effectCase("phasevocoder", phase, runPhaseVocoder, previewPhaseVocoder,
                             setOutput<PhaseVocoderParams>, kStretchFrames - 2 * phase.frameSize));
  return cases;
}

// The first `frames` frames of both sounds, sample for sample.
void expectSameFrames(const Sound& preview, const Sound& full, int64_t frames,
                      double tolerance = 0.0) {
  ASSERT_EQ(preview.channels, full.channels);
  ASSERT_EQ(preview.rate, full.rate);
  ASSERT_GE(preview.frames(), frames);
  ASSERT_GE(full.frames(), frames);
  int64_t differing = 0;
  int64_t first = -1;
  double largest = 0;
  for (int64_t i = 0; i < frames * full.channels; ++i) {
    if (std::fabs(double{preview.samples[i]} - full.samples[i]) > tolerance) {
      if (first < 0) first = i;
      ++differing;
      largest = std::max(largest, std::fabs(double{preview.samples[i]} - full.samples[i]));
    }
  }
  EXPECT_EQ(differing, 0) << "the first at interleaved sample " << first << ", by up to "
                          << largest;
}

TEST_F(PreviewTest, APreviewIsTheFullRunOverTheStretch) {
  for (const EffectCase& effect : effects(*this, false)) {
    SCOPED_TRACE(effect.name);
    ScriptedProgress progress;
    effect.full(full, RunOptions{}, progress);
    const Preview preview = effect.preview({kStretch, {}}, RunOptions{});
    ASSERT_FALSE(preview.cancelled);
    EXPECT_EQ(preview.gain, 1.0);
    expectSameFrames(readSound(preview.path), readSound(full), effect.exactFrames,
                     effect.tolerance);
  }
}

TEST_F(PreviewTest, ANormalizingPreviewTakesTheFullRunsGainWhenKnown) {
  RunOptions floats;
  floats.depth = Depth::Float;  // the full run's samples as scaled, not rounded
  for (const EffectCase& effect : effects(*this, true)) {
    SCOPED_TRACE(effect.name);
    GainRecorder recorder;
    effect.full(full, floats, recorder);
    ASSERT_FALSE(recorder.gains.empty());
    const Preview preview = effect.preview({kStretch, recorder.gains}, RunOptions{});
    EXPECT_EQ(preview.gain, static_cast<double>(static_cast<float>(recorder.gains.front())));
    expectSameFrames(readSound(preview.path), readSound(full), effect.exactFrames,
                     effect.tolerance);
  }
}

TEST_F(PreviewTest, ANormalizingPreviewWithoutAKnownGainTakesTheStretchToFullScale) {
  for (const EffectCase& effect : effects(*this, true)) {
    SCOPED_TRACE(effect.name);
    GainRecorder recorder;
    RunOptions floats;
    floats.depth = Depth::Float;
    effect.full(full, floats, recorder);
    const Preview preview = effect.preview({kStretch, {}}, RunOptions{});
    const Sound sound = readSound(preview.path);
    if (effect.name == "convolve mixed back") {
      // Dry and wet are mixed after the wet part's scaling: half of each at most.
      EXPECT_LT(largestMagnitude(sound), 1.0f);
    } else {
      EXPECT_NEAR(largestMagnitude(sound), 1.0f, 1e-6);
    }
    // The louder end of the file is not in the stretch: its own peak asks for more.
    EXPECT_GT(preview.gain, recorder.gains.front());
  }
}

// Normalizing with a dry share, Convolve's raw result (whose level means
// nothing) is brought to full scale before the mix, in the preview as in the
// full run: half and half is half the full-scale wet and half the input.
TEST_F(PreviewTest, AConvolvePreviewWithADryShareMixesTheWetAtFullScale) {
  ConvolveParams convolve;
  convolve.input = stereo;
  convolve.impulse = impulse;
  convolve.impulseSeconds = 0.25f;
  convolve.normalize = true;
  convolve.output = "/nonexistent/never-written.wav";
  ScriptedProgress progress;
  const Preview wet = previewConvolve(convolve, {kStretch, {}}, progress);
  convolve.options.mixPercent = 50.0;
  const Preview mixed = previewConvolve(convolve, {kStretch, {}}, progress);
  ASSERT_FALSE(wet.cancelled);
  ASSERT_FALSE(mixed.cancelled);
  const Sound w = readSound(wet.path);  // the wet alone at full scale
  const Sound dry = readSound(stereo);
  const Sound m = readSound(mixed.path);
  ASSERT_EQ(m.frames(), w.frames());
  std::vector<float> expected(w.samples.size());
  float peak = 0.0f;
  for (int64_t i = 0; i < w.frames(); ++i) {
    for (int c = 0; c < 2; ++c) {
      const float d = i < kStretchFrames ? dry.samples[static_cast<size_t>(i * 2 + c)] : 0.0f;
      const size_t at = static_cast<size_t>(i * 2 + c);
      expected[at] = 0.5f * w.samples[at] + 0.5f * d;
      peak = std::max(peak, std::abs(expected[at]));
    }
  }
  ASSERT_GT(peak, 0.0f);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_NEAR(m.samples[i], expected[i] / peak, 1e-5) << i;
}

TEST_F(PreviewTest, ATargetIsAppliedAsTheFullRunAppliedIt) {
  RunOptions loud;
  loud.target.loudnessLufs = -20.0;
  loud.depth = Depth::Float;
  DecimateParams p;
  p.input = mono;
  p.output = full;
  p.options = loud;
  GainRecorder recorder;
  runDecimate(p, recorder);
  ASSERT_EQ(recorder.gains.size(), 1u);
  ScriptedProgress progress;
  const Preview preview = previewDecimate(p, {kStretch, recorder.gains}, progress);
  EXPECT_DOUBLE_EQ(preview.gain, recorder.gains[0]);
  expectSameFrames(readSound(preview.path), readSound(full), kStretchFrames);
}

TEST_F(PreviewTest, AStretchLaterInTheFileIsCutAtItsOwnRateAndDepth) {
  const std::string hifi = dir.file("hifi.wav");
  writeSound(hifi, 2, 16000, 24, noise(16000 * 2 * 2, 7, 0.5f));
  const PreviewFolder folder;
  const std::string cut = folder.cut(hifi, {0.5, 1.0}, "cut.wav");
  const Sound whole = readSound(hifi);
  const Sound part = readSound(cut);
  EXPECT_EQ(part.rate, 16000);
  EXPECT_EQ(part.bits, 24);
  ASSERT_EQ(part.frames(), 16000);
  for (int64_t i = 0; i < part.frames() * 2; ++i)
    ASSERT_EQ(part.samples[i], whole.samples[8000 * 2 + i]) << i;
  // Past the end: cut at the end.
  EXPECT_EQ(readSound(folder.cut(hifi, {1.5, 10.0}, "end.wav")).frames(), 8000);
}

TEST_F(PreviewTest, APreviewWritesNothingButItsOwnFolderAndRemovesThatWhenDropped) {
  const std::string output = dir.file("output.wav");
  writeSound(output, 1, kRate, 16, {0.25f, 0.5f});
  const std::string before = bytesOf(output);
  const auto modified = std::filesystem::last_write_time(output);
  std::string folderPath;
  for (const EffectCase& effect : effects(*this, true)) {
    SCOPED_TRACE(effect.name);
    const Preview preview = effect.preview({kStretch, {}}, RunOptions{});
    folderPath = preview.folder->path();
    EXPECT_TRUE(std::filesystem::exists(preview.path));
  }
  EXPECT_FALSE(std::filesystem::exists(folderPath));
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/never-written.wav"));
  EXPECT_EQ(bytesOf(output), before);
  EXPECT_EQ(std::filesystem::last_write_time(output), modified);
  // Nothing left in the system's temporary directory either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

TEST_F(PreviewTest, TheEqAnalysisRunsOncePerPairOfFilesAndSettings) {
  EqMatcherParams p;
  p.model = other;
  p.input = mono;
  EqMatcherCurveCache cache;
  ScriptedProgress progress;
  const Preview first = previewEqMatcher(p, {kStretch, {}}, progress, cache);
  const Preview second = previewEqMatcher(p, {{0.5, 1.0}, {}}, progress, cache);
  EXPECT_EQ(cache.analyses(), 1);
  // Normalization and gain are not the analysis's: still one.
  p.normalize = false;
  previewEqMatcher(p, {kStretch, {}}, progress, cache);
  EXPECT_EQ(cache.analyses(), 1);
  // The same samples as a fresh analysis gives.
  p.normalize = true;
  expectSameFrames(readSound(first.path),
                   readSound(previewEqMatcher(p, {kStretch, {}}, progress).path), kStretchFrames);
  // An analysis setting, or a file, changed: analysed again.
  p.smearPercent = 20;
  previewEqMatcher(p, {kStretch, {}}, progress, cache);
  EXPECT_EQ(cache.analyses(), 2);
  writeSound(other, 1, kRate, 16, material(1, kInputSeconds, 9, 0.4f));
  previewEqMatcher(p, {kStretch, {}}, progress, cache);
  EXPECT_EQ(cache.analyses(), 3);
  previewEqMatcher(p, {kStretch, {}}, progress, cache);
  EXPECT_EQ(cache.analyses(), 3);
}

TEST_F(PreviewTest, ACancelledPreviewSaysSo) {
  VocoderParams p;
  p.carrier = other;
  p.modulator = mono;
  p.normalize = true;
  ScriptedProgress progress(1);
  const Preview preview = previewVocoder(p, {kStretch, {}}, progress);
  EXPECT_TRUE(preview.cancelled);
}

}  // namespace
