#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "FileSizeLimit.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "effects/convolve/ConvolveEngine.h"
#include "effects/convolve/ConvolveRun.h"

namespace {

constexpr int kRate = 8000;

std::vector<float> wave(int64_t count, float step) {
  std::vector<float> values(count);
  for (int64_t i = 0; i < count; ++i) values[i] = 0.7f * std::sin(step * static_cast<float>(i));
  return values;
}

class ConvolveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSound(input, 2, kRate, 16, wave(2 * 2000, 0.03f));
    writeSound(impulse, 1, kRate, 16, wave(300, 0.4f));
    params.input = input;
    params.impulse = impulse;
    params.output = dir.file("out.wav");
    params.impulseSeconds = 0.01f;  // 80 frames at 8 kHz
  }
  bool systemTempIsEmpty() const { return std::filesystem::is_empty(systemTemp); }

  TempDir dir;
  const std::string input = dir.file("in.wav");
  const std::string impulse = dir.file("ir.wav");
  const std::string systemTemp = dir.file("tmp");
  ConvolveParams params;
  ScriptedProgress progress;
};

// The run writes what the engine writes, through the temp file named or, with
// none named, one of its own that it removes.
TEST_F(ConvolveRunTest, WritesTheEnginesOutputAndRemovesItsTempFile) {
  struct Case {
    const char* label;
    bool normalize;
    bool mixBack;
    bool namedTemp;
  };
  const Case cases[] = {{"gain", false, false, false},
                        {"normalized, own temp", true, false, false},
                        {"normalized, named temp", true, false, true},
                        {"mixed back, own temp", true, true, false}};
  const SystemTempIn temp(systemTemp);
  for (const Case& c : cases) {
    params.normalize = c.normalize;
    params.mixBack = c.mixBack;
    params.value = c.mixBack ? 60.0f : 3.0f;
    ConvolveParams direct = params;
    direct.output = dir.file("expected.wav");
    direct.temp = dir.file("engine-temp.wav");
    ConvolveEngine(direct, progress);
    params.temp = c.namedTemp ? dir.file("named-temp.wav") : "";

    EXPECT_FALSE(runConvolve(params, progress)) << c.label;
    EXPECT_EQ(recordlessBytes(params.output), fileBytes(direct.output)) << c.label;
    EXPECT_FALSE(std::filesystem::exists(dir.file("named-temp.wav"))) << c.label;
    EXPECT_TRUE(systemTempIsEmpty()) << c.label;
  }
}

TEST_F(ConvolveRunTest, ReportsACancel) {
  for (bool normalize : {false, true}) {
    params.normalize = normalize;
    params.temp = dir.file("temp.wav");
    ScriptedProgress cancelling(/*cancelAtReport=*/3, /*answerYes=*/true);
    EXPECT_TRUE(runConvolve(params, cancelling)) << normalize;
    EXPECT_EQ(cancelling.questions, std::vector<std::string>{"Are you sure you want to Cancel?"});
    // Cut short, and finished: the sizes account for every frame written.
    const Sound out = readSound(params.output);
    EXPECT_GT(out.frames(), 0) << normalize;
    EXPECT_LT(out.frames(), 2000 + 80 - 1) << normalize;
    EXPECT_EQ(recordlessBytes(params.output).size(), 80 + 4 * out.frames()) << normalize;
    EXPECT_FALSE(std::filesystem::exists(params.temp)) << normalize;
  }
  // Cancel, then No: the run goes on to the end and reports no cancel.
  ScriptedProgress declined(3, false);
  EXPECT_FALSE(runConvolve(params, declined));
  EXPECT_EQ(readSound(params.output).frames(), 2000 + 80 - 1);
}

// Refused before anything is opened for writing: every input keeps its bytes,
// no output appears, and a temp file named as an input is not removed.
TEST_F(ConvolveRunTest, RefusesToWriteOverAnInputOrItsOtherFile) {
  std::filesystem::create_symlink(impulse, dir.file("link.wav"));
  const std::string out = dir.file("out.wav");
  struct Case {
    std::string output;
    bool normalize;
    std::string temp;
    std::string named;  // the file the refusal names as the one read or written
  };
  const Case cases[] = {
      {input, false, "", input},
      {impulse, false, "", impulse},
      {dir.file("link.wav"), true, dir.file("t.wav"), impulse},
      {out, true, input, input},
      {out, true, dir.file("link.wav"), impulse},
      {out, true, out, out},
  };
  const std::string inputBefore = fileBytes(input);
  const std::string impulseBefore = fileBytes(impulse);
  for (const Case& c : cases) {
    params.output = c.output;
    params.normalize = c.normalize;
    params.temp = c.temp;
    const std::string label = c.output + " / " + c.temp;
    try {
      runConvolve(params, progress);
      ADD_FAILURE() << label << ": no refusal";
    } catch (const BaseError& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind("Refusing to write ", 0), 0u) << label << ": " << text;
      EXPECT_NE(text.find("it is the same file as " + c.named + "."), std::string::npos)
          << label << ": " << text;
    }
    EXPECT_EQ(fileBytes(input), inputBefore) << label;
    EXPECT_EQ(fileBytes(impulse), impulseBefore) << label;
    EXPECT_FALSE(std::filesystem::exists(out)) << label;
  }
  EXPECT_TRUE(progress.statuses.empty());
}

// A normalizing run that fails once its temp file exists — while writing it,
// or when the output cannot be created — leaves no temp file behind.
TEST_F(ConvolveRunTest, AFailedNormalizingRunLeavesNoTempFile) {
  // Long enough that the 32-bit temp file passes the size limit.
  writeSound(input, 2, kRate, 16, wave(2 * 20000, 0.03f));
  const SystemTempIn temp(systemTemp);
  params.normalize = true;
  struct Case {
    const char* label;
    bool namedTemp;
    bool outputFolderMissing;  // else the temp file cannot be written
    const char* text;
  };
  const Case cases[] = {{"own temp, no output folder", false, true, "missing/out.wav"},
                        {"named temp, no output folder", true, true, "missing/out.wav"},
                        {"own temp, full disk", false, false, "Failed to write to"},
                        {"named temp, full disk", true, false, "Failed to write to"}};
  for (const Case& c : cases) {
    params.temp = c.namedTemp ? dir.file("named-temp.wav") : "";
    params.output = c.outputFolderMissing ? dir.file("missing/out.wav") : dir.file("out.wav");
    try {
      std::optional<FileSizeLimit> limit;
      if (!c.outputFolderMissing) limit.emplace(16384);
      runConvolve(params, progress);
      ADD_FAILURE() << c.label << ": no failure";
    } catch (const BaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos)
          << c.label << ": " << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("named-temp.wav"))) << c.label;
    EXPECT_TRUE(systemTempIsEmpty()) << c.label;
  }
}

class ImpulseFileSecondsTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ImpulseFileSecondsTest, IsTheImpulsesFramesAtTheInputsRate) {
  struct Case {
    int impulseChannels, impulseRate;
    int64_t impulseFrames;
    int inputRate;
    double seconds;
  };
  // The impulse as the run reads it, converted to the input's rate: as long as
  // it lasts, in whole frames of that rate; a stereo impulse counts frames, not samples.
  const Case cases[] = {{1, 22050, 4410, 44100, 0.2},
                        {2, 8000, 1000, 8000, 0.125},
                        {1, 44100, 128, 44100, 128.0 / 44100},
                        {1, 8000, 1, 16000, 2.0 / 16000},
                        {2, 48000, 1000, 44100, 919.0 / 44100}};
  for (const Case& c : cases) {
    writeSound(dir.file("ir.wav"), c.impulseChannels, c.impulseRate, 16,
               std::vector<float>(c.impulseFrames * c.impulseChannels, 0.25f));
    writeSound(dir.file("in.wav"), 2, c.inputRate, 24, std::vector<float>(20, 0.5f));
    EXPECT_DOUBLE_EQ(impulseFileSeconds(dir.file("ir.wav"), dir.file("in.wav")), c.seconds)
        << c.impulseFrames << " frames, input at " << c.inputRate;
  }
}

TEST_F(ImpulseFileSecondsTest, NamesTheFileThatCannotBeOpenedImpulseFirst) {
  writeSound(dir.file("ok.wav"), 1, 8000, 16, std::vector<float>(10, 0.5f));
  const std::string missing = dir.file("missing.wav"), gone = dir.file("gone.wav");
  struct Case {
    std::string impulse, input, named;
  };
  const Case cases[] = {{missing, dir.file("ok.wav"), missing},
                        {dir.file("ok.wav"), gone, gone},
                        {missing, gone, missing}};
  for (const Case& c : cases) {
    try {
      impulseFileSeconds(c.impulse, c.input);
      ADD_FAILURE() << c.impulse << " " << c.input << ": no error";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Failed to open " + c.named + " . (No such file or directory)");
    }
  }
}

}  // namespace
