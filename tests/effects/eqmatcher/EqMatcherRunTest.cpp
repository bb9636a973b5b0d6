// What the whole run adds to the engine: the refusals, the temp file, the
// normalization at the input's depth and the cancel it reports.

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
#include "effects/eqmatcher/EqMatcherRun.h"
#include "framework/Normalizer.h"

namespace {

std::vector<float> tone(int64_t frames, int channels, double step, float amplitude) {
  // Two sines, at step and 7.1 × step radians per interleaved index, so the peak is at most 1.3 ×
  // amplitude.
  std::vector<float> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        amplitude * static_cast<float>(std::sin(step * static_cast<double>(i)) +
                                       0.3 * std::sin(7.1 * step * static_cast<double>(i)));
  return samples;
}

class EqMatcherRunTest : public ::testing::Test {
 protected:
  // By default the input is 16-bit.
  void SetUp() override { writeInputs(16); }

  // A mono 32-bit model and a stereo input at `inputBits`, so that the
  // output's depth shows whose it is.
  void writeInputs(int inputBits) {
    // A 3000-frame mono model and a 4000-frame stereo input.
    writeSound(model, 1, 44100, 32, tone(3000, 1, 0.05, 0.4f));
    writeSound(input, 2, 44100, inputBits, tone(4000, 2, 0.21, 0.2f));
  }
  EqMatcherParams params() const {
    EqMatcherParams p;
    p.model = model;
    p.input = input;
    p.output = dir.file("out.wav");
    p.temp = dir.file("temp.wav");
    // With N 256 and the default overlap, a full output of the 4000-frame input holds 4096 + 512 −
    // 128 frames.
    p.frameSize = 256;
    p.gainDb = 6.0f;
    return p;
  }
  // What the engine, and when normalizing the Normalizer, write on their own.
  std::string expectedBytes(EqMatcherParams p) const {
    SilentProgress silent;
    p.output = dir.file("expected.wav");
    p.temp = dir.file("expected-temp.wav");
    {
      // The braces end the engine's lifetime before the output's bytes are read.
      const EqMatcherEngine engine(p, silent);
      // The Normalizer reads the engine's temp file and writes the output, using the peak and bit
      // depth the engine recorded.
      if (p.normalize) Normalizer(p.temp, p.output, engine.peak, engine.inputBits, silent);
    }
    return fileBytes(p.output);
  }
  // Empty means no temp file made for a run was left behind in the system temp folder.
  bool tmpIsEmpty() const { return std::filesystem::is_empty(tmp); }

  TempDir dir;
  std::string tmp = dir.file("tmp");
  SystemTempIn systemTemp{tmp};  // a temp file made for the run lands in the test's folder
  std::string model = dir.file("model.wav");
  std::string input = dir.file("input.wav");
  ScriptedProgress progress;
};

TEST_F(EqMatcherRunTest, NormalizesThroughTheTempFileAtTheInputsDepth) {
  struct Case {
    int inputBits;
    bool namedTemp;
  };
  // Each depth is tried with a named temp file, and some with one the run makes itself.
  const Case cases[] = {{8, true}, {16, false}, {24, true}, {24, false}};
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.inputBits) + (c.namedTemp ? " bits, named temp" : " bits, made temp");
    writeInputs(c.inputBits);
    EqMatcherParams p = params();
    // An empty temp name makes the run create its own file, which lands in tmp.
    if (!c.namedTemp) p.temp.clear();
    const std::string expected = expectedBytes(p);

    EXPECT_FALSE(runEqMatcher(p, progress)) << label;
    const Sound out = readSound(p.output);
    EXPECT_EQ(out.bits, c.inputBits) << label;
    EXPECT_EQ(out.channels, 2) << label;
    // Normalized to full scale; the wider tolerance at 8 bits covers a quantization step of 1/128
    // ≈ 0.0078.
    EXPECT_NEAR(largestMagnitude(out), 1.0f, c.inputBits == 8 ? 1e-2f : 1e-3f) << label;
    EXPECT_TRUE(fileBytes(p.output) == expected) << label;
    // The named temp file is removed once the run is done.
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp.wav"))) << label;
    EXPECT_TRUE(tmpIsEmpty()) << label;
  }
  EXPECT_EQ(progress.statuses.back(), kNormalizingStatus);
}

TEST_F(EqMatcherRunTest, WithoutNormalizingTheEngineWritesTheOutputAndATempFileIsLeftAlone) {
  EqMatcherParams p = params();
  p.normalize = false;
  // A file already at the temp path, holding other content, that a run without normalization must
  // not touch.
  std::ofstream(p.temp) << "someone else's file";
  const std::string expected = expectedBytes(p);
  EXPECT_FALSE(runEqMatcher(p, progress));
  EXPECT_TRUE(fileBytes(p.output) == expected);
  // Written directly by the engine, at the input's 16 bits.
  EXPECT_EQ(readSound(p.output).bits, 16);
  EXPECT_EQ(fileBytes(p.temp), "someone else's file");
  EXPECT_TRUE(tmpIsEmpty());
  EXPECT_EQ(progress.statuses.back(), kWritingOutputStatus);
}

// Nothing is opened for writing, nor the engine started, and every input keeps
// its bytes — a temp file that names an input is not removed either.
TEST_F(EqMatcherRunTest, RefusesToWriteOverAnInputOrTheOutput) {
  // A link to the input, so the refusal must see through the path to the file; the message names
  // the link and the input it resolves to.
  std::filesystem::create_symlink(input, dir.file("link.wav"));
  const std::string modelBefore = fileBytes(model);
  const std::string inputBefore = fileBytes(input);
  struct Case {
    const char* name;
    std::string output, temp;
    bool normalize;
    std::string culprit, same;  // the refusal's two paths
  };
  const std::string out = dir.file("out.wav");
  const Case cases[] = {
      {"output is the model", model, dir.file("temp.wav"), true, model, model},
      {"output is the input", input, "", false, input, input},
      {"output links to the input", dir.file("link.wav"), "", true, dir.file("link.wav"), input},
      {"temp is the input", out, input, true, input, input},
      {"temp is the model", out, model, true, model, model},
      {"temp is the output", out, out, true, out, out},
  };
  for (const Case& c : cases) {
    EqMatcherParams p = params();
    p.output = c.output;
    p.temp = c.temp;
    p.normalize = c.normalize;
    ThrowingProgress untouched;
    try {
      runEqMatcher(p, untouched);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Refusing to write " + c.culprit + ": it is the same file as " + c.same + ".")
          << c.name;
    }
    EXPECT_TRUE(fileBytes(model) == modelBefore) << c.name;
    EXPECT_TRUE(fileBytes(input) == inputBefore) << c.name;
    // The refusal comes before the output is opened, so no output file appears.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    EXPECT_TRUE(tmpIsEmpty()) << c.name;
  }
}

TEST_F(EqMatcherRunTest, ReportsACancelInEachPass) {
  struct Case {
    const char* status;
    int report;
    bool normalize;
    const char* lastStatus;
    bool outputWritten;
  };
  const Case cases[] = {
      // Before the output pass wrote a frame: no output, nothing normalized.
      {kAnalyzingModelStatus, 1, true, kAnalyzingModelStatus, false},
      {kAnalyzingInputStatus, 2, true, kAnalyzingInputStatus, false},
      {kAnalyzingInputStatus, 2, false, kAnalyzingInputStatus, false},
      {kWritingOutputStatus, 1, true, kWritingOutputStatus, false},
      // Later: a complete, shorter output, normalized all the same.
      {kWritingOutputStatus, 3, true, kNormalizingStatus, true},
      {kWritingOutputStatus, 3, false, kWritingOutputStatus, true},
      {kNormalizingStatus, 2, true, kNormalizingStatus, true},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.status) + " report " + std::to_string(c.report) +
                              (c.normalize ? ", normalizing" : "");
    EqMatcherParams p = params();
    p.normalize = c.normalize;
    // A file already there: replaced by the shorter output, else kept as it was.
    std::ofstream(p.output, std::ios::binary) << "what was there";
    CancelDuring cancel(c.status, c.report);
    EXPECT_TRUE(runEqMatcher(p, cancel)) << label;
    EXPECT_EQ(cancel.statuses.back(), c.lastStatus) << label;
    EXPECT_EQ(fileBytes(p.output) == "what was there", !c.outputWritten) << label;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".out.wav.kex-", 0), 0u) << label;
    if (c.outputWritten) {
      const Sound out = readSound(p.output);
      EXPECT_EQ(out.bits, 16) << label;
      EXPECT_GT(out.frames(), 0) << label;
      // A full run writes 4096 + 2 × 256 − 2 × 64 = 4480 frames, so a cancelled one must write
      // fewer.
      EXPECT_LT(out.frames(), 4096 + 512 - 128) << label;
    }
    // The temp file is removed even after a cancel.
    EXPECT_FALSE(std::filesystem::exists(p.temp)) << label;
    EXPECT_TRUE(tmpIsEmpty()) << label;
  }
}

TEST_F(EqMatcherRunTest, AFailedRunRemovesItsTempFile) {
  for (const bool namedTemp : {true, false}) {
    EqMatcherParams p = params();
    // The output folder does not exist, so opening the output fails.
    p.output = dir.file("missing/out.wav");
    if (!namedTemp) p.temp.clear();
    try {
      runEqMatcher(p, progress);
      ADD_FAILURE() << "no error";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Failed to open " + p.output + " . (No such file or directory)");
    }
    // Whether named or made by the run, the temp file is gone after the failure.
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp.wav"))) << namedTemp;
    EXPECT_TRUE(tmpIsEmpty()) << namedTemp;
  }
}

// No part file of `name` is left in the test's folder.
void expectNoPartFiles(const TempDir& dir, const std::string& name, const std::string& label) {
  // Uses the same prefix test as the cancel test, for whichever file name is given.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind("." + name + ".kex-", 0), 0u) << label;
}

TEST_F(EqMatcherRunTest, WritesTheCurveBesideAnUnchangedOutput) {
  for (const bool normalize : {true, false}) {
    EqMatcherParams p = params();
    p.normalize = normalize;
    const std::string expected = expectedBytes(p);
    // The curve path is set after the reference bytes are made, so the reference run writes no
    // curve; the older curve at that path must be replaced.
    p.curveOut = dir.file("curve.wav");
    std::ofstream(p.curveOut) << "an older curve";
    EXPECT_FALSE(runEqMatcher(p, progress));
    EXPECT_TRUE(fileBytes(p.output) == expected) << normalize;
    const Sound curve = readSound(p.curveOut);
    EXPECT_EQ(curve.channels, 2) << normalize;  // the stereo input's
    EXPECT_EQ(curve.rate, 44100) << normalize;
    EXPECT_EQ(curve.bits, 32) << normalize;
    // One frame per bin slot of N 256, at 32 bits and the input's rate.
    EXPECT_EQ(curve.frames(), 256) << normalize;
    expectNoPartFiles(dir, "curve.wav", std::to_string(normalize));
    EXPECT_TRUE(tmpIsEmpty());
  }
}

TEST_F(EqMatcherRunTest, RefusesACurveOverAnotherFileOfTheRun) {
  std::filesystem::create_symlink(input, dir.file("link.wav"));
  const std::string out = dir.file("out.wav");
  struct Case {
    const char* name;
    std::string curve, temp;
    std::string culprit, same;  // the refusal's two paths
  };
  const Case cases[] = {
      {"curve is the model", model, "", model, model},
      {"curve is the input", input, "", input, input},
      {"curve links to the input", dir.file("link.wav"), "", dir.file("link.wav"), input},
      {"curve is the output", out, "", out, out},
      {"temp is the curve", dir.file("curve.wav"), dir.file("curve.wav"), dir.file("curve.wav"),
       dir.file("curve.wav")},
  };
  const std::string modelBefore = fileBytes(model);
  const std::string inputBefore = fileBytes(input);
  for (const Case& c : cases) {
    EqMatcherParams p = params();
    p.curveOut = c.curve;
    p.temp = c.temp;
    ThrowingProgress untouched;
    try {
      runEqMatcher(p, untouched);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Refusing to write " + c.culprit + ": it is the same file as " + c.same + ".")
          << c.name;
    }
    EXPECT_TRUE(fileBytes(model) == modelBefore) << c.name;
    EXPECT_TRUE(fileBytes(input) == inputBefore) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    // No refused case creates the curve file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("curve.wav"))) << c.name;
  }
}

// The curve is complete once the files are analysed, but a cancelled run
// leaves none wherever it stopped: a curve is kept to be applied elsewhere,
// and a run the user stopped is not one to reuse.
TEST_F(EqMatcherRunTest, ACancelledRunWritesNoCurve) {
  struct Case {
    const char* status;
    int report;
  };
  // One cancel in each pass: the two analyses, the output and the normalization.
  const Case cases[] = {{kAnalyzingModelStatus, 1},
                        {kAnalyzingInputStatus, 2},
                        {kWritingOutputStatus, 3},
                        {kNormalizingStatus, 2}};
  for (const Case& c : cases) {
    EqMatcherParams p = params();
    p.curveOut = dir.file("curve.wav");
    std::ofstream(p.curveOut, std::ios::binary) << "an older curve";
    CancelDuring cancel(c.status, c.report);
    EXPECT_TRUE(runEqMatcher(p, cancel)) << c.status;
    // The older curve keeps its bytes exactly, even though the curve was already complete before
    // the output pass began.
    EXPECT_EQ(fileBytes(p.curveOut), "an older curve") << c.status;
    expectNoPartFiles(dir, "curve.wav", c.status);
    EXPECT_TRUE(tmpIsEmpty()) << c.status;
  }
}

TEST_F(EqMatcherRunTest, AFailedCurveNamesTheCurveAndLeavesNoOutput) {
  EqMatcherParams p = params();
  p.curveOut = dir.file("missing/curve.wav");
  try {
    runEqMatcher(p, progress);
    ADD_FAILURE() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to open " + p.curveOut + " . (No such file or directory)");
  }
  // Not even the output is left after the curve fails to open, nor any part file of it.
  EXPECT_FALSE(std::filesystem::exists(p.output));
  expectNoPartFiles(dir, "out.wav", "failed curve");
  EXPECT_TRUE(tmpIsEmpty());
}

// A curve kept from one run filters the input, or any stretch of it, as the
// whole run would, without the model.
TEST_F(EqMatcherRunTest, AKeptCurveRunsWithoutTheModel) {
  for (const bool normalize : {true, false}) {
    EqMatcherParams p = params();
    p.normalize = normalize;
    const std::string expected = expectedBytes(p);
    // The curve is taken with the same parameters, and then the model path is pointed at a file
    // that does not exist.
    const std::optional<EqMatcherCurve> curve = analyseEqMatch(p, progress);
    ASSERT_TRUE(curve);
    p.model = dir.file("gone.wav");
    // Applying the kept curve returns false when not cancelled and writes the same bytes as the
    // whole run, with or without normalization.
    EXPECT_FALSE(runEqMatcherWith(p, *curve, progress));
    EXPECT_TRUE(fileBytes(p.output) == expected) << normalize;
    EXPECT_TRUE(tmpIsEmpty());
  }
}

// The analysis alone writes the curve a whole run writes, and nothing else.
TEST_F(EqMatcherRunTest, SavesTheCurveAlone) {
  EqMatcherParams p = params();
  p.curveOut = dir.file("run-curve.wav");
  EXPECT_FALSE(runEqMatcher(p, progress));
  // The whole run's output is removed, so the check below shows that saving the curve alone writes
  // no output.
  std::filesystem::remove(p.output);
  p.curveOut = dir.file("curve.wav");
  ScriptedProgress analysing;
  EXPECT_FALSE(saveEqMatchCurve(p, analysing));
  // The curve saved by analysis alone matches, byte for byte, the curve the whole run wrote.
  EXPECT_TRUE(fileBytes(p.curveOut) == fileBytes(dir.file("run-curve.wav")));
  EXPECT_EQ(analysing.statuses,
            (std::vector<std::string>{kAnalyzingModelStatus, kAnalyzingInputStatus}));
  EXPECT_FALSE(std::filesystem::exists(p.output));
  EXPECT_TRUE(tmpIsEmpty());

  std::ofstream(p.curveOut, std::ios::binary) << "an older curve";
  // Cancelled during the input analysis, the save returns true and leaves the older curve as it
  // was.
  CancelDuring cancel(kAnalyzingInputStatus, 2);
  EXPECT_TRUE(saveEqMatchCurve(p, cancel));
  EXPECT_EQ(fileBytes(p.curveOut), "an older curve");
  expectNoPartFiles(dir, "curve.wav", "cancelled");

  const std::string inputBefore = fileBytes(input);
  p.curveOut = input;
  // A curve path that names the input is refused, and the input keeps its bytes.
  EXPECT_THROW(saveEqMatchCurve(p, progress), BaseError);
  EXPECT_TRUE(fileBytes(input) == inputBefore);
}

}  // namespace
