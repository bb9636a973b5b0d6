// What the whole run adds to the engine: the refusals, the temp file, the
// normalization at the modulator's depth and the cancel it reports.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "effects/vocoder/VocoderRun.h"
#include "framework/Normalizer.h"

namespace {

std::vector<float> tone(int64_t frames, int channels, double step, float amplitude) {
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        amplitude * static_cast<float>(std::sin(step * static_cast<double>(i)) +
                                       0.3 * std::sin(5.3 * step * static_cast<double>(i)));
  return samples;
}

constexpr int kFrames = 4000;  // the shorter input's length
constexpr int kBands = 64;
// The shorter file plus 2N - 2 (N / overlap).
constexpr int kOutputFrames = kFrames + 2 * kBands - 2 * (kBands / 4);

class VocoderRunTest : public ::testing::Test {
 protected:
  void SetUp() override { writeInputs(24); }

  // A stereo 16-bit carrier and a mono modulator at `modulatorBits`, so that
  // the output's depth shows whose it is.
  void writeInputs(int modulatorBits) {
    writeSound(carrier, 2, 44100, 16, tone(kFrames + 500, 2, 0.3, 0.3f));
    writeSound(modulator, 1, 44100, modulatorBits, tone(kFrames, 1, 0.02, 0.2f));
  }
  VocoderParams params() const {
    VocoderParams p;
    p.carrier = carrier;
    p.modulator = modulator;
    p.output = dir.file("out.wav");
    p.temp = dir.file("temp.wav");
    p.bands = kBands;
    p.vchans = 8;
    p.normalize = true;
    return p;
  }
  // What the engine, and when normalizing the Normalizer, write on their own.
  std::string expectedBytes(VocoderParams p) const {
    SilentProgress silent;
    p.output = dir.file("expected.wav");
    p.temp = dir.file("expected-temp.wav");
    {
      const VocoderEngine engine(p, silent);
      if (p.normalize) Normalizer(p.temp, p.output, engine.peak, engine.bitsPerSample, silent);
    }
    return fileBytes(p.output);
  }
  bool tmpIsEmpty() const { return std::filesystem::is_empty(tmp); }

  TempDir dir;
  std::string tmp = dir.file("tmp");
  SystemTempIn systemTemp{tmp};  // a temp file made for the run lands in the test's folder
  std::string carrier = dir.file("carrier.wav");
  std::string modulator = dir.file("modulator.wav");
  ScriptedProgress progress;
};

TEST_F(VocoderRunTest, NormalizesThroughTheTempFileAtTheModulatorsDepth) {
  struct Case {
    int modulatorBits;
    bool namedTemp;
  };
  const Case cases[] = {{8, false}, {16, true}, {24, true}, {24, false}};
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.modulatorBits) + (c.namedTemp ? " bits, named temp" : " bits, made temp");
    writeInputs(c.modulatorBits);
    VocoderParams p = params();
    p.gain = 20;  // not used when normalizing
    if (!c.namedTemp) p.temp.clear();
    const std::string expected = expectedBytes(p);

    EXPECT_FALSE(runVocoder(p, progress)) << label;
    const Sound out = readSound(p.output);
    EXPECT_EQ(out.bits, c.modulatorBits) << label;
    EXPECT_EQ(out.channels, 2) << label;
    EXPECT_EQ(out.frames(), kOutputFrames) << label;
    EXPECT_NEAR(largestMagnitude(out), 1.0f, c.modulatorBits == 8 ? 1e-2f : 1e-3f) << label;
    EXPECT_TRUE(recordlessBytes(p.output) == expected) << label;
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp.wav"))) << label;
    EXPECT_TRUE(tmpIsEmpty()) << label;
  }
  EXPECT_EQ(progress.statuses.back(), kNormalizingStatus);
}

// Without normalization no temp file is used: one that names an input is
// neither refused nor touched.
TEST_F(VocoderRunTest, WithoutNormalizingTheEngineWritesTheOutputAndTheTempPathIsIgnored) {
  VocoderParams p = params();
  p.normalize = false;
  p.gain = -3;
  p.temp = carrier;
  const std::string carrierBefore = fileBytes(carrier);
  const std::string expected = expectedBytes(p);
  EXPECT_FALSE(runVocoder(p, progress));
  EXPECT_TRUE(recordlessBytes(p.output) == expected);
  EXPECT_EQ(readSound(p.output).bits, 24);
  EXPECT_TRUE(fileBytes(carrier) == carrierBefore);
  EXPECT_TRUE(tmpIsEmpty());
  EXPECT_EQ(progress.statuses, std::vector<std::string>{kVocodingStatus});
}

// Nothing is opened for writing, nor the engine started, and every input keeps
// its bytes — a temp file that names an input is not removed either.
TEST_F(VocoderRunTest, RefusesToWriteOverAnInputOrTheOutput) {
  std::filesystem::create_symlink(modulator, dir.file("link.wav"));
  const std::string carrierBefore = fileBytes(carrier);
  const std::string modulatorBefore = fileBytes(modulator);
  struct Case {
    const char* name;
    std::string output, temp;
    bool normalize;
    std::string culprit, same;  // the refusal's two paths
  };
  const std::string out = dir.file("out.wav");
  const Case cases[] = {
      {"output is the carrier", carrier, dir.file("temp.wav"), true, carrier, carrier},
      {"output is the modulator", modulator, "", false, modulator, modulator},
      {"output links to the modulator", dir.file("link.wav"), "", false, dir.file("link.wav"),
       modulator},
      {"temp is the carrier", out, carrier, true, carrier, carrier},
      {"temp is the modulator", out, modulator, true, modulator, modulator},
      {"temp is the output", out, out, true, out, out},
  };
  for (const Case& c : cases) {
    VocoderParams p = params();
    p.output = c.output;
    p.temp = c.temp;
    p.normalize = c.normalize;
    ThrowingProgress untouched;
    try {
      runVocoder(p, untouched);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Refusing to write " + c.culprit + ": it is the same file as " + c.same + ".")
          << c.name;
    }
    EXPECT_TRUE(fileBytes(carrier) == carrierBefore) << c.name;
    EXPECT_TRUE(fileBytes(modulator) == modulatorBefore) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    EXPECT_TRUE(tmpIsEmpty()) << c.name;
  }
}

// A cancelled run still finishes a complete, shorter output; cancelled while
// vocoding, the normalization runs all the same over what was written.
TEST_F(VocoderRunTest, ReportsACancelInEachPass) {
  struct Case {
    const char* status;
    bool normalize;
    const char* lastStatus;
  };
  const Case cases[] = {
      {kVocodingStatus, false, kVocodingStatus},
      {kVocodingStatus, true, kNormalizingStatus},
      {kNormalizingStatus, true, kNormalizingStatus},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.status) + (c.normalize ? ", normalizing" : "");
    VocoderParams p = params();
    p.normalize = c.normalize;
    CancelDuring cancel(c.status, 3);
    EXPECT_TRUE(runVocoder(p, cancel)) << label;
    EXPECT_EQ(cancel.statuses.back(), c.lastStatus) << label;
    const Sound out = readSound(p.output);
    EXPECT_EQ(out.bits, 24) << label;
    EXPECT_GT(out.frames(), 0) << label;
    EXPECT_LT(out.frames(), kOutputFrames) << label;
    EXPECT_FALSE(std::filesystem::exists(p.temp)) << label;
    EXPECT_TRUE(tmpIsEmpty()) << label;
  }
}

TEST_F(VocoderRunTest, AFailedRunRemovesItsTempFile) {
  for (const bool namedTemp : {true, false}) {
    VocoderParams p = params();
    p.output = dir.file("missing/out.wav");
    if (!namedTemp) p.temp.clear();
    try {
      runVocoder(p, progress);
      ADD_FAILURE() << "no error";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Failed to open " + p.output + " . (No such file or directory)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp.wav"))) << namedTemp;
    EXPECT_TRUE(tmpIsEmpty()) << namedTemp;
  }
}

}  // namespace
