/*
 * Tests runFreqExtractor against FreqExtractorEngine. The run must write the same two outputs the
 * engine writes when called directly, return true on a confirmed cancel, and refuse any output
 * path that names a file it reads or the other output before anything is opened for writing. The
 * fixture writes a 6000-frame stereo input and a 3000-frame mono profile into a temporary
 * directory and aims the outputs at lr.wav and io.wav there, so each test sets only the fields it
 * varies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "effects/freqextractor/FreqExtractorEngine.h"
#include "effects/freqextractor/FreqExtractorRun.h"

namespace {

// Stereo frames whose channels share one part and differ in another.
std::vector<float> stereo(int64_t frames) {
  // Left is shared + own and right is shared − own, so half their sum recovers the slow 0.02
  // rad/sample part and half their difference the fast 0.7 rad/sample part; the peak stays at or
  // below 0.6, well inside full scale.
  std::vector<float> values;
  for (int64_t i = 0; i < frames; ++i) {
    const float shared = 0.4f * std::sin(0.02f * static_cast<float>(i));
    const float own = 0.2f * std::sin(0.7f * static_cast<float>(i));
    values.push_back(shared + own);
    values.push_back(shared - own);
  }
  return values;
}

class FreqExtractorRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 6000 frames at two channels and 16 bits; the cancel test measures the outputs against this
    // length.
    writeSound(input, 2, 44100, 16, stereo(6000));
    writeSound(profile, 1, 44100, 16, std::vector<float>(3000, 0.3f));
    params.inputPath = input;
    params.lrPath = dir.file("lr.wav");
    params.ioPath = dir.file("io.wav");
    params.frameSize = 256;
  }
  // Checks the fixture's default output names, not whatever params currently holds, since the
  // refusal cases repoint params at other files.
  bool noOutputs() const {
    return !std::filesystem::exists(dir.file("lr.wav")) &&
           !std::filesystem::exists(dir.file("io.wav"));
  }

  // Declared before input and profile because their initializers call dir.file and members
  // initialize in declaration order.
  TempDir dir;
  const std::string input = dir.file("in.wav");
  const std::string profile = dir.file("profile.wav");
  FreqExtractorParams params;
  ScriptedProgress progress;
};

TEST_F(FreqExtractorRunTest, WritesBothOfTheEnginesOutputs) {
  params.UseO = true;
  params.outProfilePath = profile;
  params.OTThresh = -30.0f;
  // The copy keeps every setting but writes to its own names, so both runs see the same input and
  // profile.
  FreqExtractorParams direct = params;
  direct.lrPath = dir.file("expected-lr.wav");
  direct.ioPath = dir.file("expected-io.wav");
  // The temporary is built only for what its constructor writes to direct.lrPath and
  // direct.ioPath.
  FreqExtractorEngine(direct, progress);
  // False means the run finished without a cancel.
  EXPECT_FALSE(runFreqExtractor(params, progress));
  EXPECT_EQ(recordlessBytes(params.lrPath), fileBytes(direct.lrPath));
  EXPECT_EQ(recordlessBytes(params.ioPath), fileBytes(direct.ioPath));
}

TEST_F(FreqExtractorRunTest, ReportsACancel) {
  // Cancels at the third progress report and answers yes to the confirmation.
  ScriptedProgress cancelling(/*cancelAtReport=*/3, /*answerYes=*/true);
  EXPECT_TRUE(runFreqExtractor(params, cancelling));
  // Exactly one confirmation is asked, with this wording.
  EXPECT_EQ(cancelling.questions, std::vector<std::string>{"Are you sure you want to Cancel?"});
  // Both outputs cut short at the same frame, and finished.
  const Sound lr = readSound(params.lrPath);
  EXPECT_GT(lr.frames(), 0);
  EXPECT_LT(lr.frames(), 6000);
  EXPECT_EQ(readSound(params.ioPath).frames(), lr.frames());
  // Four bytes per frame is two 16-bit channels, as in the input; 80 is the byte count the test
  // expects besides the samples.
  EXPECT_EQ(recordlessBytes(params.lrPath).size(), 80 + 4 * lr.frames());

  // Answering no lets the run go on, so it reports no cancel.
  ScriptedProgress declined(3, false);
  EXPECT_FALSE(runFreqExtractor(params, declined));
}

// Refused before anything is opened for writing: the files read keep their
// bytes and neither output appears.
TEST_F(FreqExtractorRunTest, RefusesAnOutputThatIsAFileReadOrTheOtherOutput) {
  // The link's name differs from the input's but resolves to it.
  std::filesystem::create_symlink(input, dir.file("link.wav"));
  // The directory exists so that sub/../lr.wav resolves to lr.wav.
  std::filesystem::create_directory(dir.file("sub"));
  const std::string lr = dir.file("lr.wav"), io = dir.file("io.wav");
  struct Case {
    std::string lr, io;
    bool useIn, useOut;
    std::string named;  // the file the refusal names as the one read or written first
  };
  const Case cases[] = {
      {input, io, false, false, input},    {lr, dir.file("link.wav"), false, false, input},
      {lr, lr, false, false, lr},          {lr, dir.file("sub/../lr.wav"), false, false, lr},
      {profile, io, true, false, profile}, {lr, profile, false, true, profile},
  };
  const std::string inputBefore = fileBytes(input);
  const std::string profileBefore = fileBytes(profile);
  for (const Case& c : cases) {
    params.lrPath = c.lr;
    params.ioPath = c.io;
    params.UseI = c.useIn;
    params.UseO = c.useOut;
    // Both profile names point at the profile, but only the UseI or UseO flag set in a case makes
    // it one of the files read.
    params.inProfilePath = params.outProfilePath = profile;
    const std::string label = c.lr + " / " + c.io;
    try {
      runFreqExtractor(params, progress);
      ADD_FAILURE() << label << ": no refusal";
    } catch (const BaseError& error) {
      const std::string text = error.what();
      // rfind at position 0 is a starts-with test.
      EXPECT_EQ(text.rfind("Refusing to write ", 0), 0u) << label << ": " << text;
      EXPECT_NE(text.find("it is the same file as " + c.named + "."), std::string::npos)
          << label << ": " << text;
    }
    EXPECT_EQ(fileBytes(input), inputBefore) << label;
    EXPECT_EQ(fileBytes(profile), profileBefore) << label;
    EXPECT_TRUE(noOutputs()) << label;
  }
  // No status was ever reported, so every refusal came before the engine began.
  EXPECT_TRUE(progress.statuses.empty());
}

// A profile that is not used is not read, so an output may take its name.
TEST_F(FreqExtractorRunTest, AProfileNotInUseMayBeWrittenOver) {
  // The outputs take the profiles' names while neither profile flag is set here.
  params.inProfilePath = params.lrPath;
  params.outProfilePath = params.ioPath;
  EXPECT_FALSE(runFreqExtractor(params, progress));
  EXPECT_EQ(readSound(params.lrPath).frames(), readSound(params.ioPath).frames());
  // The outputs come out longer than the 6000-frame input.
  EXPECT_GT(readSound(params.lrPath).frames(), 6000);
}

}  // namespace
