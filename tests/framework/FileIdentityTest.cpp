/*
 * Checks isSameFile, which takes paths spelled with "..", doubled slashes, symbolic or hard links,
 * or relative to the current folder as the same file, even when the file does not exist yet. Also
 * checks refuseOverwritingInputs, which throws naming the offending output and the path it
 * matches, including when two outputs are the same file, and textToNumber, which reads a leading
 * number.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "base/BaseError.h"
#include "base/ParameterSchema.h"
#include "framework/FileIdentity.h"

namespace {

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.file("sub"));
    std::ofstream(input) << "x";
    std::ofstream(other) << "y";
  }
  TempDir dir;
  std::string input = dir.file("in.wav");
  std::string other = dir.file("other.wav");
};

TEST_F(FileIdentityTest, RecognisesTheSameFileHoweverItIsNamed) {
  std::filesystem::create_symlink(input, dir.file("link.wav"));
  std::filesystem::create_hard_link(input, dir.file("hard.wav"));
  const std::string spellings[] = {input, dir.file("sub/../in.wav"), dir.path() + "//in.wav",
                                   dir.file("link.wav"), dir.file("hard.wav")};
  for (const std::string& spelling : spellings)
    EXPECT_TRUE(isSameFile(spelling, input)) << spelling;
  EXPECT_FALSE(isSameFile(other, input));
  // A path that does not exist never matches an existing input.
  EXPECT_FALSE(isSameFile(dir.file("new.wav"), input));
}

TEST_F(FileIdentityTest, RelativeSpellingOfAnExistingFileIsTheSame) {
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_TRUE(isSameFile("in.wav", input));
  // Neither path exists, yet the relative spelling is still matched against the current folder.
  EXPECT_TRUE(isSameFile("./sub/../not-yet.wav", dir.file("not-yet.wav")));
  // Restores the working folder, so later tests' relative paths are unaffected.
  ASSERT_EQ(::chdir(here.c_str()), 0);
}

TEST_F(FileIdentityTest, RefusesAnOutputThatIsAnInputOrAnotherOutput) {
  try {
    refuseOverwritingInputs({dir.file("out.wav"), dir.file("sub/../in.wav")}, {input});
    FAIL() << "not refused";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()), "Refusing to write " + dir.file("sub/../in.wav") +
                                             ": it is the same file as " + input + ".");
  }
  // Two outputs that differ only by "./" are refused as well.
  EXPECT_THROW(refuseOverwritingInputs({dir.file("a.wav"), dir.file("./a.wav")}, {input}),
               BaseError);
  EXPECT_NO_THROW(refuseOverwritingInputs({dir.file("a.wav"), dir.file("b.wav")}, {input, other}));
}

TEST(TextToNumber, ReadsTheLeadingNumberAndZeroForOtherText) {
  struct Case {
    const char* text;
    double value;
  };
  // Leading spaces are skipped, trailing text such as "dB" or "." is ignored, and text with no
  // leading number, including the empty string, gives zero.
  const Case cases[] = {{"440.", 440.0}, {"4.400000e+02", 440.0}, {"-3.5dB", -3.5}, {"abc", 0.0},
                        {"", 0.0},       {"  22050", 22050.0},    {"1e-45", 1e-45}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(textToNumber(c.text), c.value) << c.text;
}

}  // namespace
