/*
 * Runs FreqExtractorEngine on stereo WAV files in a temporary directory and reads its two outputs
 * back: lr.wav holds what stays in left and right, and io.wav holds the in-phase part in channel 0
 * and the out-of-phase part in channel 1. Helpers build seeded test signals and replay
 * SpectralFrame sample by sample to get reference outputs. polarPass gives an untouched round
 * trip, meanMagnitude a profile bin's mean, and referenceExtraction the full per-bin rule. Most
 * tests demand exact sample equality with these references; others check thresholds, masks,
 * lengths, cancels, formats, refusals and thread counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "dsp/FunctionTable.h"
#include "dsp/SpectralFrame.h"
#include "effects/freqextractor/FreqExtractorEngine.h"

namespace {

// Every file is written at this rate except the 32000 Hz one in the format test.
constexpr int kRate = 44100;

// A sum of sines (cycles per sample, amplitude) and seeded noise.
std::vector<float> signal(int64_t frames, std::vector<std::pair<double, float>> sines,
                          float noise = 0.0f, unsigned seed = 1) {
  // A fixed seed makes each call with the same arguments return identical samples, so runs
  // compared for equality see the same input.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> values(frames);
  for (int64_t i = 0; i < frames; ++i) {
    double v = 0;
    for (const auto& [cycles, amplitude] : sines)
      v += amplitude * std::sin(2 * std::numbers::pi * cycles * static_cast<double>(i));
    values[i] = static_cast<float>(v) + noise * uniform(generator);
  }
  return values;
}

std::vector<float> scaled(std::vector<float> values, float factor) {
  for (float& v : values) v *= factor;
  return values;
}

// Frames come out as left then right. right must be at least as long as left, and the result holds
// 2 × left.size() values.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> frames;
  for (size_t i = 0; i < left.size(); ++i) {
    frames.push_back(left[i]);
    frames.push_back(right[i]);
  }
  return frames;
}

std::vector<float> channelOf(const Sound& sound, int channel) {
  std::vector<float> values;
  for (int64_t i = 0; i < sound.frames(); ++i) values.push_back(sound.at(i, channel));
  return values;
}

// One signal through a frame with both polar conversions and nothing changed,
// timed as the extractor's outputs: F + 2N - S calls, the first S dropped.
std::vector<float> polarPass(const std::vector<float>& x, int n, int window, int overlap) {
  SpectralFrame frame(n, window, overlap, 100, kRate);
  const int64_t frames = static_cast<int64_t>(x.size());
  // Integer division: with overlap above n, such as 8 / 1000, the hop is 0 and nothing is skipped.
  const int skip = n / overlap;
  std::vector<float> out;
  // Zeros past the input flush the frame. For example, F = 10000 and N = 512 at overlap 4 give
  // 10000 + 1024 - 128 = 10896 calls and, after dropping 128, 10768 outputs, the count the length
  // test expects.
  for (int64_t i = 0; i < frames + 2 * n - skip; ++i) {
    const float v = i < frames ? x[i] : 0.0f;
    // Only when the frame reports a spectrum ready are the two conversions applied; popSample and
    // the output read happen on every call so the timing matches the engine.
    if (frame.pushSample(&v)) {
      frame.toPolar(SpectralFrame::kPhaseDifferences);
      frame.fromPolar(SpectralFrame::kPhaseDifferences);
    }
    frame.popSample();
    if (i >= skip) out.push_back(frame.samples[0]);
  }
  return out;
}

std::vector<float> zeros(size_t count) {
  return std::vector<float>(count, 0.0f);
}

std::vector<float> negated(std::vector<float> values) {
  for (float& v : values) v = -v;
  return values;
}

// from must be below values.size(), or the mean divides by zero.
double rms(const std::vector<float>& values, size_t from = 0) {
  double sum = 0;
  for (size_t i = from; i < values.size(); ++i) sum += double{values[i]} * values[i];
  return std::sqrt(sum / static_cast<double>(values.size() - from));
}

double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0) {
  double sum = 0;
  // b must be at least as long as a, since it is indexed up to a.size().
  for (size_t i = from; i < a.size(); ++i) sum += (double{a[i]} - b[i]) * (double{a[i]} - b[i]);
  return std::sqrt(sum / static_cast<double>(a.size() - from));
}

// The profile pass's mean magnitude of one bin, computed as a frame reports it.
float meanMagnitude(const std::vector<float>& x, int n, int window, int overlap, int bin) {
  SpectralFrame frame(n, window, overlap, 100, kRate);
  // The loop runs up to the next multiple of n strictly above the length, zero-padded; for
  // example, 3000 samples at n = 64 give 47 × 64 = 3008 pushes.
  const int64_t t = (static_cast<int64_t>(x.size()) / n + 1) * n;
  double sum = 0;
  int spectra = 0;
  for (int64_t i = 0; i < t; ++i) {
    const float v = i < static_cast<int64_t>(x.size()) ? x[i] : 0.0f;
    if (frame.pushSample(&v)) {
      frame.toPolar(SpectralFrame::kFrequencies);
      // Even entries of spectrum hold each bin's magnitude, so bin k is at 2k; the mean is taken
      // over every spectrum the frame reports.
      sum += frame.spectrum[2 * bin];
      ++spectra;
    }
  }
  return static_cast<float>(sum / spectra);
}

// The four output channels in file order: l and r from lr.wav, i and o from io.wav.
struct Extraction {
  std::vector<float> l, r, i, o;
};

// The extraction written out step by step, as the rule reads, with the masks
// the engine built: the engine's outputs must match it exactly.
Extraction referenceExtraction(const std::vector<float>& left, const std::vector<float>& right,
                               const FreqExtractorParams& p,
                               const std::vector<unsigned char>& inMask,
                               const std::vector<unsigned char>& outMask) {
  const int n = p.frameSize;
  const int skip = n / p.overlap;
  const int64_t frames = static_cast<int64_t>(left.size());
  // A threshold of -240 dB is encoded as -1 and means off; any other value is the power
  // 10^(dB/10), so -50 dB is 1e-5.
  auto threshold = [](float db) {
    return db == -240.0f ? -1.0f : static_cast<float>(std::pow(10.0, db / 10.0));
  };
  const float inT = threshold(p.IThresh), outT = threshold(p.OThresh);
  const float lrT = threshold(p.LRThresh);
  SpectralFrame fl(n, p.windowCode, p.overlap, 100, kRate),
      fr(n, p.windowCode, p.overlap, 100, kRate);
  SpectralFrame fi(n, p.windowCode, p.overlap, 100, kRate),
      fo(n, p.windowCode, p.overlap, 100, kRate);
  Extraction out;
  for (int64_t t = 0; t < frames + 2 * n - skip; ++t) {
    const float l = t < frames ? left[t] : 0.0f;
    const float r = t < frames ? right[t] : 0.0f;
    // The out-of-phase frame analyses l - r. The in-phase frame is fed l only for timing, since
    // its magnitude and phase are overwritten in every bin before fromPolar.
    const float d = l - r;
    fi.pushSample(&l);
    fo.pushSample(&d);
    fl.pushSample(&l);
    // All four frames are pushed in step, so the right frame's report stands for all of them; fi
    // is never converted to polar.
    if (fr.pushSample(&r)) {
      fl.toPolar(1);
      fr.toPolar(1);
      fo.toPolar(1);
      for (int k = 0; k <= n / 2; ++k) {
        float& L = fl.spectrum[2 * k];
        float& R = fr.spectrum[2 * k];
        float& I = fi.spectrum[2 * k];
        float& O = fo.spectrum[2 * k];
        I = 0.0f;
        fi.spectrum[2 * k + 1] = 0.0f;
        // The in-phase magnitude is the smaller channel's, taking that channel's phase, and the
        // stronger channel keeps the difference. For example, L = 0.5 and R = 0.3 give I = 0.3
        // with R's phase, L = 0.2 and R = 0.
        if (L < R) {
          I = L;
          fi.spectrum[2 * k + 1] = fl.spectrum[2 * k + 1];
          R = R - L;
          // Writing !(R > 0) also turns a NaN into zero, not just negatives.
          if (!(R > 0.0f)) R = 0.0f;
          L = 0.0f;
        } else {
          I = R;
          fi.spectrum[2 * k + 1] = fr.spectrum[2 * k + 1];
          L = L - R;
          if (!(L > 0.0f)) L = 0.0f;
          R = 0.0f;
        }
        // What |l - r| holds beyond the leftovers counts half toward the out-of-phase part.
        // Continuing the example with O = 0.6 gives (0.6 - 0.2) / 2 = 0.2, and then I = 0.3 - 0.2
        // = 0.1.
        O = (O - L - R) / 2.0f;
        if (!(O > 0.0f)) O = 0.0f;
        if (outT != -1.0f && O < outT) O = 0.0f;
        I = I - O;
        if (!(I > 0.0f)) I = 0.0f;
        // Each component is thresholded before a zero mask bin hands it back to L and R, so a
        // component dropped by its threshold is not re-added.
        if (inT != -1.0f && I < inT) I = 0.0f;
        if (inMask[k] == 0) {
          L += I;
          R += I;
          I = 0.0f;
        }
        if (outMask[k] == 0) {
          L += O;
          R += O;
          O = 0.0f;
        }
        // The L/R threshold comes last, after masked components have been added back.
        if (lrT != -1.0f) {
          if (L < lrT) L = 0.0f;
          if (R < lrT) R = 0.0f;
        }
      }
      fl.fromPolar(1);
      fr.fromPolar(1);
      fi.fromPolar(1);
      fo.fromPolar(1);
    }
    fl.popSample();
    fr.popSample();
    fi.popSample();
    fo.popSample();
    float sl = fl.samples[0], sr = fr.samples[0], si = fi.samples[0], so = fo.samples[0];
    // A disabled extraction is undone in the time domain: in-phase samples go into both channels,
    // while out-of-phase ones are added to L and subtracted from R.
    if (!p.DoInPhase) {
      sl += si;
      sr += si;
      si = 0.0f;
    }
    if (!p.DoOutPhase) {
      sl += so;
      sr -= so;
      so = 0.0f;
    }
    // The same first hop is dropped as in polarPass, so references and engine outputs line up
    // sample for sample.
    if (t >= skip) {
      out.l.push_back(sl);
      out.r.push_back(sr);
      out.i.push_back(si);
      out.o.push_back(so);
    }
  }
  return out;
}

// Each call of stereoInput or profile rewrites the same named files, so cases in a loop overwrite
// one another's inputs and outputs.
class FreqExtractorTest : public ::testing::Test {
 protected:
  // Writes the stereo input as 32-bit floats, which read back exactly.
  FreqExtractorParams stereoInput(const std::vector<float>& left, const std::vector<float>& right,
                                  int bits = 32) {
    writeSound(dir.file("in.wav"), 2, kRate, bits, interleave(left, right));
    FreqExtractorParams params;
    params.inputPath = dir.file("in.wav");
    params.lrPath = dir.file("lr.wav");
    params.ioPath = dir.file("io.wav");
    return params;
  }
  std::string profile(const char* name, const std::vector<float>& left,
                      const std::vector<float>* right = nullptr) {
    writeSound(dir.file(name), right ? 2 : 1, kRate, 32, right ? interleave(left, *right) : left);
    return dir.file(name);
  }

  TempDir dir;
  ScriptedProgress progress;
  // 4000 samples of three tones and light noise, seed 9, used as generic stereo material.
  const std::vector<float> music =
      signal(4000, {{0.013, 0.3f}, {0.071, 0.2f}, {0.29, 0.1f}}, 0.05f, 9);
};

// Identical channels are wholly in-phase and opposite ones wholly out-of-phase;
// a component not extracted goes back into L/R (the out-of-phase one with its
// sign in the right channel).
TEST_F(FreqExtractorTest, IdenticalAndOppositeChannelsWithEachExtractionOff) {
  // params leaves the window unset, so these exact expectations hold only if the engine's default
  // window is Hamming, as in p.
  const int n = 256, overlap = 4;
  const std::vector<float> p = polarPass(music, n, FunctionTable::kHamming, overlap);
  const std::vector<float> silence = zeros(p.size());
  struct Case {
    const char* name;
    bool opposite, doIn, doOut;
    std::vector<float> l, r, i, o;
  };
  const Case cases[] = {
      {"identical", false, true, true, silence, silence, p, silence},
      {"identical, no in-phase", false, false, true, p, p, silence, silence},
      {"identical, no out-of-phase", false, true, false, silence, silence, p, silence},
      {"opposite", true, true, true, silence, silence, silence, p},
      {"opposite, no out-of-phase", true, true, false, p, negated(p), silence, silence},
      {"opposite, no in-phase", true, false, true, silence, silence, silence, p},
  };
  for (const Case& c : cases) {
    // Only the right channel is negated, so l - r is twice the music.
    FreqExtractorParams params = stereoInput(music, c.opposite ? negated(music) : music);
    params.frameSize = n;
    params.overlap = overlap;
    params.DoInPhase = c.doIn;
    params.DoOutPhase = c.doOut;
    // The constructor runs the whole extraction and writes both files before they are read back.
    const FreqExtractorEngine engine(params, progress);
    const Sound lr = readSound(params.lrPath);
    const Sound io = readSound(params.ioPath);
    EXPECT_EQ(channelOf(lr, 0), c.l) << c.name;
    EXPECT_EQ(channelOf(lr, 1), c.r) << c.name;
    EXPECT_EQ(channelOf(io, 0), c.i) << c.name;
    EXPECT_EQ(channelOf(io, 1), c.o) << c.name;
  }
}

// l = a + b, r = a - b with a and b in bands of their own: the in-phase output
// carries a, the out-of-phase one b, and little is left in L/R.
TEST_F(FreqExtractorTest, SplitsASumAndADifferenceIntoTheirParts) {
  // At N = 512, a's tones sit near bins 10 and 26 and b's near 108 and 169, so their bins do not
  // overlap.
  const std::vector<float> a = signal(8000, {{0.02, 0.3f}, {0.05, 0.2f}});
  const std::vector<float> b = signal(8000, {{0.21, 0.25f}, {0.33, 0.2f}});
  std::vector<float> left(a.size()), right(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    left[i] = a[i] + b[i];
    right[i] = a[i] - b[i];
  }
  FreqExtractorParams params = stereoInput(left, right);
  params.frameSize = 512;
  const FreqExtractorEngine engine(params, progress);
  const Sound lr = readSound(params.lrPath);
  const Sound io = readSound(params.ioPath);
  const std::vector<float> pa = polarPass(a, 512, FunctionTable::kHamming, 4);
  const std::vector<float> pb = polarPass(b, 512, FunctionTable::kHamming, 4);
  const size_t settled = 1024;  // once the frames are full
  // The in-phase part follows a less closely: its phase comes from whichever
  // channel is weaker in each spectrum (measured: 6 %, the others below 1 %).
  EXPECT_LT(rmsDifference(channelOf(io, 0), pa, settled), 0.10 * rms(pa, settled));
  EXPECT_LT(rmsDifference(channelOf(io, 1), pb, settled), 0.03 * rms(pb, settled));
  // With a and b apart, L and R should keep little; both are measured against a's level.
  EXPECT_LT(rms(channelOf(lr, 0), settled), 0.03 * rms(pa, settled));
  EXPECT_LT(rms(channelOf(lr, 1), settled), 0.03 * rms(pa, settled));
}

// Mixed material with every threshold on, masks from profiles and either
// extraction off: the outputs are exactly those of the rule applied step by step.
TEST_F(FreqExtractorTest, MatchesTheStepByStepRuleExactly) {
  // Both channels share the 0.013 tone at different levels, and each has a tone and noise of its
  // own.
  const std::vector<float> left = signal(6000, {{0.013, 0.3f}, {0.2, 0.1f}}, 0.1f, 21);
  const std::vector<float> right = signal(6000, {{0.013, 0.2f}, {0.07, 0.2f}}, 0.1f, 22);
  // Profiles with tones at 0.1 and 0.3 cycles per sample make masks that each cover only some
  // bins.
  const std::string inProfile = profile("in.wav", signal(3000, {{0.1, 0.4f}}, 0.01f, 23));
  const std::string outProfile = profile("out.wav", signal(3000, {{0.3, 0.4f}}, 0.01f, 24));
  struct Case {
    const char* name;
    bool doIn, doOut;
    float in, out, lr;
  };
  const Case cases[] = {
      {"thresholds off", true, true, -240.0f, -240.0f, -240.0f},
      {"thresholds on", true, true, -50.0f, -45.0f, -60.0f},
      {"no in-phase", false, true, -55.0f, -240.0f, -70.0f},
      {"no out-of-phase", true, false, -240.0f, -40.0f, -240.0f},
  };
  for (const Case& c : cases) {
    FreqExtractorParams params = stereoInput(left, right);
    params.frameSize = 128;
    // Overlap 3 gives a hop of 128 / 3 = 42 samples, not a divisor of the frame.
    params.overlap = 3;
    params.windowCode = FunctionTable::kBlackman;
    params.DoInPhase = c.doIn;
    params.DoOutPhase = c.doOut;
    params.IThresh = c.in;
    params.OThresh = c.out;
    params.LRThresh = c.lr;
    params.UseI = params.UseO = true;
    params.inProfilePath = inProfile;
    params.outProfilePath = outProfile;
    params.ITThresh = -20.0f;
    params.OTThresh = -20.0f;
    params.ISmear = 50.0f;
    params.OExclude = true;
    const FreqExtractorEngine engine(params, progress);
    int inSet = 0, outSet = 0;
    // A 128-point frame has n / 2 + 1 = 65 bins, which is the bound the partial-mask checks use.
    for (int k = 0; k <= 64; ++k) {
      inSet += engine.inPhaseMask[k];
      outSet += engine.outPhaseMask[k];
    }
    // Both masks partial, or the case would not test them.
    EXPECT_GT(inSet, 0) << c.name;
    EXPECT_LT(inSet, 65) << c.name;
    EXPECT_GT(outSet, 0) << c.name;
    EXPECT_LT(outSet, 65) << c.name;
    const Extraction expected =
        referenceExtraction(left, right, params, engine.inPhaseMask, engine.outPhaseMask);
    const Sound lr = readSound(params.lrPath);
    const Sound io = readSound(params.ioPath);
    EXPECT_EQ(channelOf(lr, 0), expected.l) << c.name;
    EXPECT_EQ(channelOf(lr, 1), expected.r) << c.name;
    EXPECT_EQ(channelOf(io, 0), expected.i) << c.name;
    EXPECT_EQ(channelOf(io, 1), expected.o) << c.name;
  }
}

TEST_F(FreqExtractorTest, OutputsHoldFPlusTwoNMinusTwiceTheSkip) {
  struct Case {
    int64_t frames;
    int n, overlap;
    int64_t expected;
  };
  const Case cases[] = {
      {10000, 512, 4, 10768},  // 10000 + 1024 - 2 * 128
      {10000, 512, 1, 10000},  // overlap 1 lines up with the input
      {1000, 64, 2, 1064},
      {100, 8, 1000, 116},  // overlap above N: hop 0, nothing skipped
  };
  // The expected lengths are F + 2N - 2S with S = N / overlap: 10000 + 1024 - 256, 10000 + 1024 -
  // 1024, 1000 + 128 - 64, and 100 + 16 - 0.
  for (const Case& c : cases) {
    const std::vector<float> x = signal(c.frames, {{0.1, 0.5f}});
    FreqExtractorParams params = stereoInput(x, scaled(x, 0.5f));
    params.frameSize = c.n;
    params.overlap = c.overlap;
    const FreqExtractorEngine engine(params, progress);
    EXPECT_EQ(readSound(params.lrPath).frames(), c.expected) << c.frames << " " << c.overlap;
    EXPECT_EQ(readSound(params.ioPath).frames(), c.expected) << c.frames << " " << c.overlap;
  }
}

// -240 dB is off; -239.9 dB (10^-23.99) already drops a signal whose bins all
// lie below it. Each threshold on the component it governs.
TEST_F(FreqExtractorTest, ThresholdsOffAtMinus240AndOnAtMinus239Point9) {
  // Scaled by 1e-26, the music's bin magnitudes fall below 10^-23.99, so the -239.9 dB threshold
  // removes them all.
  const std::vector<float> tiny = scaled(music, 1e-26f);
  struct Case {
    const char* name;
    std::vector<float> right;
    float FreqExtractorParams::*threshold;
    int file, channel;  // where the component lands: 0 L/R, 1 I/O
  };
  // Identical channels put everything in-phase, opposite ones everything out-of-phase, and a
  // silent right channel leaves everything in L.
  const Case cases[] = {
      {"in-phase", tiny, &FreqExtractorParams::IThresh, 1, 0},
      {"out-of-phase", negated(tiny), &FreqExtractorParams::OThresh, 1, 1},
      {"L/R", zeros(tiny.size()), &FreqExtractorParams::LRThresh, 0, 0},
  };
  for (const Case& c : cases) {
    for (float db : {-240.0f, -239.9f}) {
      FreqExtractorParams params = stereoInput(tiny, c.right);
      // The member pointer sets just the threshold under test, leaving the other two at their
      // defaults.
      params.*c.threshold = db;
      const FreqExtractorEngine engine(params, progress);
      const Sound out = readSound(c.file == 0 ? params.lrPath : params.ioPath);
      const double level = rms(channelOf(out, c.channel));
      if (db == -240.0f) {
        EXPECT_GT(level, 0.0) << c.name;
      } else {
        EXPECT_EQ(level, 0.0) << c.name;
      }
    }
  }
}

// A threshold of x dB is the magnitude 10^(x/10): a steady tone's bin passes a
// threshold half a decibel under its magnitude and not one half a decibel over.
TEST_F(FreqExtractorTest, ThresholdsCompareMagnitudesWithTenToTheDbOverTen) {
  const int n = 64;
  const std::vector<float> tone = signal(6400, {{8.0 / n, 0.1f}});
  // The tone's magnitude in its bin, from a RECTANGLE frame full of it.
  SpectralFrame frame(n, FunctionTable::kRectangle, 3, 100, kRate);
  for (int i = 0; i < 4 * n; ++i) {
    // The spectrum read below is the last one reported, after the frame has been filled with the
    // tone several times over.
    if (frame.pushSample(&tone[i])) frame.toPolar(SpectralFrame::kPhaseDifferences);
  }
  // Bin 8's magnitude is at index 16, since magnitudes sit at even entries.
  const double db = 10 * std::log10(frame.spectrum[16]);
  for (double offset : {-0.5, 0.5}) {
    // A silent right channel leaves the whole tone in L, so only the L/R threshold acts on it.
    FreqExtractorParams params = stereoInput(tone, zeros(tone.size()));
    params.frameSize = n;
    params.overlap = 3;
    params.windowCode = FunctionTable::kRectangle;
    params.LRThresh = static_cast<float>(db + offset);
    const FreqExtractorEngine engine(params, progress);
    const std::vector<float> left = channelOf(readSound(params.lrPath), 0);
    // The middle of the file, away from the ramps at both ends.
    const double level = rms(std::vector<float>(left.begin() + 2000, left.begin() + 4000));
    if (offset < 0) {
      // A sine of amplitude 0.1 has an RMS of 0.1 / √2, about 0.0707.
      EXPECT_NEAR(level, 0.1 / std::sqrt(2.0), 0.01);
    } else {
      EXPECT_EQ(level, 0.0);
    }
  }
}

// The in-phase profile with the trigger left at its default and inverted gives a mask of zeros;
// the out-of-phase mask, with no profile, stays all ones.
TEST_F(FreqExtractorTest, AnInvertedProfileWithTheTriggerOffMasksEveryBin) {
  FreqExtractorParams params = stereoInput(music, music);
  params.frameSize = 128;
  params.UseI = true;
  params.IExclude = true;
  params.inProfilePath = profile("profile.wav", signal(500, {{0.1, 0.5f}}));
  const FreqExtractorEngine engine(params, progress);
  for (int k = 0; k <= 64; ++k) EXPECT_EQ(engine.inPhaseMask[k], 0) << k;
  for (int k = 0; k <= 64; ++k) EXPECT_EQ(engine.outPhaseMask[k], 1) << k;
  // No in-phase extraction anywhere: it stays in L/R.
  const std::vector<float> p = polarPass(music, 128, FunctionTable::kHamming, 4);
  const Sound lr = readSound(params.lrPath);
  const Sound io = readSound(params.ioPath);
  // With identical channels everything is in-phase, and the zero mask hands it back to both L and
  // R unchanged.
  EXPECT_EQ(channelOf(lr, 0), p);
  EXPECT_EQ(channelOf(lr, 1), p);
  EXPECT_EQ(channelOf(io, 0), zeros(p.size()));
  EXPECT_EQ(channelOf(io, 1), zeros(p.size()));
  // One profile is read, so only one analysis pass reports before extraction.
  EXPECT_EQ(progress.statuses,
            (std::vector<std::string>{"Analyzing In-Phase Model", "Extracting"}));
}

// The mask from a tone's profile: 1 where the mean magnitude per channel and
// spectrum reaches the trigger, widened by the smear, complemented by invert.
TEST_F(FreqExtractorTest, ProfileMasks) {
  const int n = 64, bin = 12;
  const std::vector<float> tone = signal(3000, {{bin / static_cast<double>(n), 0.5f}});
  // The mean comes from a Hamming frame at overlap 4, which the engine must also use, since params
  // sets only the frame size.
  const float mean = meanMagnitude(tone, n, FunctionTable::kHamming, 4, bin);
  // A trigger at three quarters of the tone's mean: a stereo profile with the
  // tone in one channel only has half that mean per channel.
  const float trigger = static_cast<float>(10 * std::log10(0.75 * mean));
  const std::vector<float> silence = zeros(tone.size());
  const std::string mono = profile("mono.wav", tone);
  const std::string stereo = profile("stereo.wav", tone, &silence);
  struct Case {
    const char* name;
    std::string path;
    bool invert;
    float smear;
    int first, last;  // the bins set (before inverting); -1: none
  };
  const Case cases[] = {
      {"mono", mono, false, 0.0f, bin, bin},
      {"mono inverted", mono, true, 0.0f, bin, bin},
      {"stereo, one channel", stereo, false, 0.0f, -1, -1},
      {"smeared 90 %", mono, false, 90.0f, bin - 2, bin + 2},
  };
  for (const Case& c : cases) {
    FreqExtractorParams params = stereoInput(music, music);
    params.frameSize = n;
    params.UseO = true;
    params.outProfilePath = c.path;
    params.OTThresh = trigger;
    params.OExclude = c.invert;
    params.OSmear = c.smear;
    const FreqExtractorEngine engine(params, progress);
    for (int k = 0; k <= n / 2; ++k) {
      const bool set = k >= c.first && k <= c.last && c.first >= 0;
      // The expected bit is the set range exclusive-ored with invert.
      EXPECT_EQ(engine.outPhaseMask[k], set != c.invert ? 1 : 0) << c.name << " bin " << k;
      // UseI is off, so the in-phase mask stays all ones whatever the out-of-phase profile does.
      EXPECT_EQ(engine.inPhaseMask[k], 1) << c.name << " bin " << k;
    }
  }
}

TEST_F(FreqExtractorTest, CancelInAProfilePassStillExtracts) {
  // Silence, then the tone: cancelled early, the profile holds only silence and
  // no bin reaches the trigger.
  std::vector<float> late = zeros(20000);
  // At the default frame of 512, a tone of 0.25 cycles per sample lies in bin 128.
  const std::vector<float> tone = signal(20000, {{0.25, 0.5f}});
  late.insert(late.end(), tone.begin(), tone.end());
  FreqExtractorParams params = stereoInput(music, music);
  params.UseI = true;
  params.inProfilePath = profile("late.wav", late);
  params.ITThresh = -60.0f;
  CancelDuring cancel("Analyzing In-Phase Model", 2);
  const FreqExtractorEngine engine(params, cancel);
  for (int k = 0; k <= 256; ++k) EXPECT_EQ(engine.inPhaseMask[k], 0) << k;
  // A cancel in a profile pass does not mark the engine cancelled: extraction still runs to the
  // end.
  EXPECT_FALSE(engine.cancelled);
  EXPECT_EQ(cancel.statuses, (std::vector<std::string>{"Analyzing In-Phase Model", "Extracting"}));
  // The full 4000-sample music at N = 512 and overlap 4: 4000 + 1024 - 2 × 128.
  EXPECT_EQ(readSound(params.lrPath).frames(), 4000 + 1024 - 256);

  // Uncancelled, the tone's bin is set.
  const FreqExtractorEngine whole(params, progress);
  EXPECT_EQ(whole.inPhaseMask[128], 1);
}

TEST_F(FreqExtractorTest, CancelInTheExtractionFinishesBothFilesShorter) {
  const std::vector<float> x = signal(40000, {{0.01, 0.5f}}, 0.1f);
  FreqExtractorParams params = stereoInput(x, scaled(x, -0.5f));
  CancelDuring cancel("Extracting", 4);
  const FreqExtractorEngine engine(params, cancel);
  EXPECT_TRUE(engine.cancelled);
  const Sound lr = readSound(params.lrPath);
  const Sound io = readSound(params.ioPath);
  EXPECT_GT(lr.frames(), 0);
  EXPECT_LT(lr.frames(), 40000);
  // Both files stop at the same frame, even though they are shorter than the input.
  EXPECT_EQ(io.frames(), lr.frames());
}

TEST_F(FreqExtractorTest, OutputsKeepTheInputsFormat) {
  const std::vector<float> x = signal(3000, {{0.01, 0.5f}});
  writeSound(dir.file("in24.wav"), 2, 32000, 24, interleave(x, scaled(x, 0.3f)));
  FreqExtractorParams params = stereoInput(x, x);
  // stereoInput has already written its default file; only the path is swapped to the 24-bit,
  // 32000 Hz one.
  params.inputPath = dir.file("in24.wav");
  const FreqExtractorEngine engine(params, progress);
  for (const std::string& path : {params.lrPath, params.ioPath}) {
    const Sound out = readSound(path);
    EXPECT_EQ(out.channels, 2) << path;
    EXPECT_EQ(out.bits, 24) << path;
    EXPECT_EQ(out.rate, 32000) << path;
  }
}

TEST_F(FreqExtractorTest, RefusalsCreateNoOutput) {
  writeSound(dir.file("mono.wav"), 1, kRate, 16, music);
  FreqExtractorParams stereo = stereoInput(music, music);
  struct Case {
    const char* name;
    FreqExtractorParams params;
    std::string text;
  };
  // Every case is a copy of stereo, so all share its output paths, which the checks below rely on.
  FreqExtractorParams mono = stereo;
  mono.inputPath = dir.file("mono.wav");
  FreqExtractorParams missingProfile = stereo;
  missingProfile.UseO = true;
  missingProfile.outProfilePath = dir.file("missing.wav");
  FreqExtractorParams noOverlap = stereo;
  noOverlap.overlap = 0;
  FreqExtractorParams oddFrame = stereo;
  oddFrame.frameSize = 500;
  const Case cases[] = {
      {"mono input", mono, "Input file must be stereo."},
      {"missing profile", missingProfile,
       "Failed to open " + dir.file("missing.wav") + " . (No such file or directory)"},
      {"overlap 0", noOverlap, "The overlap must be at least 1."},
      {"frame size 500", oddFrame,
       "Spectral frame length 500 is not a power of two of at least 4."},
  };
  for (const Case& c : cases) {
    try {
      // Each refusal must throw from the constructor before either output file is created.
      FreqExtractorEngine(c.params, progress);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()), c.text) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(stereo.lrPath)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(stereo.ioPath)) << c.name;
  }
}

}  // namespace

// The pass runs block by block on a pool of threads: across block edges, with
// blocks shorter than a frame, with a frame on every sample and at every
// thread count, the outputs are exactly those of the rule applied step by step.
TEST_F(FreqExtractorTest, EveryThreadCountMatchesTheStepByStepRule) {
  const std::vector<float> left = signal(140000, {{0.013, 0.3f}, {0.2, 0.1f}}, 0.1f, 31);
  const std::vector<float> right = signal(140000, {{0.013, 0.2f}, {0.07, 0.2f}}, 0.1f, 32);
  const std::string inProfile = profile("in.wav", signal(3000, {{0.1, 0.4f}}, 0.01f, 33));
  struct Case {
    const char* name;
    int n, overlap;
    int64_t frames;
    bool doIn, doOut, useProfile;
    float in, out, lr;
  };
  const Case cases[] = {
      {"defaults over several blocks", 512, 4, 140000, true, true, false, -240, -240, -240},
      {"thresholds, a profile, no in-phase", 256, 3, 140000, false, true, true, -50, -45, -60},
      {"no out-of-phase", 512, 4, 140000, true, false, false, -240, -40, -240},
      {"blocks shorter than a frame", 2048, 1000, 9000, true, true, false, -240, -240, -240},
      {"a frame on every sample", 16, 20, 20000, true, true, false, -60, -240, -240},
      {"frames as long as a block", 65536, 1, 20000, true, true, false, -240, -240, -240},
  };
  for (const Case& c : cases) {
    // Each case uses a prefix of the shared 140000-sample channels.
    const std::vector<float> l(left.begin(), left.begin() + c.frames);
    const std::vector<float> r(right.begin(), right.begin() + c.frames);
    FreqExtractorParams params = stereoInput(l, r);
    params.frameSize = c.n;
    params.overlap = c.overlap;
    params.DoInPhase = c.doIn;
    params.DoOutPhase = c.doOut;
    params.IThresh = c.in;
    params.OThresh = c.out;
    params.LRThresh = c.lr;
    params.UseI = c.useProfile;
    params.inProfilePath = inProfile;
    params.ITThresh = -20.0f;
    Extraction expected;
    for (int threads : {1, 2, 3}) {
      params.options.threads = threads;
      const FreqExtractorEngine engine(params, progress);
      if (threads == 1) {
        // The reference is built once, from the single-thread run's masks, and every thread count
        // must reproduce it.
        expected = referenceExtraction(l, r, params, engine.inPhaseMask, engine.outPhaseMask);
      }
      const Sound lr = readSound(params.lrPath);
      const Sound io = readSound(params.ioPath);
      EXPECT_EQ(channelOf(lr, 0), expected.l) << c.name << ", threads " << threads;
      EXPECT_EQ(channelOf(lr, 1), expected.r) << c.name << ", threads " << threads;
      EXPECT_EQ(channelOf(io, 0), expected.i) << c.name << ", threads " << threads;
      EXPECT_EQ(channelOf(io, 1), expected.o) << c.name << ", threads " << threads;
    }
  }
}

// A cancel keeps the frames up to the report that asked for it, whatever the
// threads: the files match the uncancelled run's beginning.
TEST_F(FreqExtractorTest, ACancelKeepsTheSameFramesForEveryThreadCount) {
  const std::vector<float> x = signal(200000, {{0.01, 0.5f}}, 0.1f);
  FreqExtractorParams params = stereoInput(x, scaled(x, -0.3f));
  params.options.threads = 1;
  // An uncancelled single-thread run gives the full files that each cancelled run must be a prefix
  // of.
  const FreqExtractorEngine whole(params, progress);
  const Sound wholeLr = readSound(params.lrPath);
  const Sound wholeIo = readSound(params.ioPath);
  int64_t length = -1;
  for (int threads : {1, 2, 3}) {
    params.options.threads = threads;
    CancelDuring cancel("Extracting", 5);
    const FreqExtractorEngine engine(params, cancel);
    EXPECT_TRUE(engine.cancelled);
    const Sound lr = readSound(params.lrPath);
    const Sound io = readSound(params.ioPath);
    // The first cancelled run sets the length that every other thread count must match.
    if (length < 0) length = lr.frames();
    EXPECT_EQ(lr.frames(), length) << threads;
    ASSERT_EQ(io.frames(), length) << threads;
    ASSERT_LT(length, wholeLr.frames());
    // std::equal compares the cancelled file's samples with the start of the full file's.
    EXPECT_TRUE(std::equal(lr.samples.begin(), lr.samples.end(), wholeLr.samples.begin()))
        << threads;
    EXPECT_TRUE(std::equal(io.samples.begin(), io.samples.end(), wholeIo.samples.begin()))
        << threads;
  }
}
