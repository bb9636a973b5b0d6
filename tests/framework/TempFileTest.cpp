/*
 * Checks how a run's temp file is chosen, created and removed. A RunTempFile is built from whether
 * the run needs a file, a path, and how that path is read. checkedAgainst, given the run's outputs
 * and inputs, either creates the file or throws a BaseError giving the reason. A pattern gets a
 * six-character tag before its extension. An exact name must be new and must differ from every
 * input and output. An empty path uses the system temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "framework/TempFile.h"

namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) {
  // Binary mode keeps the text byte for byte, so fileBytes can compare it exactly.
  std::ofstream(path, std::ios::binary) << text;
}

// Collecting into a set makes the folder comparisons below ignore listing order.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class RunTempFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string input = dir.file("in.wav");
  std::string output = dir.file("out.wav");
  // Only the input exists on disk; the output path is never written.
  void SetUp() override { writeText(input, "the input"); }
};

// The desktop's setting names where and how: a new file beside it, made for
// the run and removed after it, never the file of that name.
TEST_F(RunTempFileTest, APatternMakesANewFileBesideItAndLeavesThatNameAlone) {
  struct Case {
    std::string pattern;
    const char* made;  // the new file's name as a regular expression
  };
  const Case cases[] = {{dir.file("kex-temp.wav"), R"(kex-temp-[A-Za-z0-9]{6}\.wav)"},
                        {dir.file("scratch"), R"(scratch-[A-Za-z0-9]{6})"},
                        {dir.file("a.b.wav"), R"(a\.b-[A-Za-z0-9]{6}\.wav)"}};
  for (const Case& c : cases) {
    // A file already sitting at the pattern's own name must come through the run untouched.
    writeText(c.pattern, "left over");
    {
      RunTempFile first(true, c.pattern, TempName::Pattern);
      RunTempFile second(true, c.pattern, TempName::Pattern);
      first.checkedAgainst({output}, {input});
      // Two runs given one pattern must still get different files.
      second.checkedAgainst({output}, {input});
      const fs::path made(first.path());
      EXPECT_EQ(made.parent_path(), fs::path(dir.path())) << c.pattern;
      EXPECT_TRUE(std::regex_match(made.filename().string(), std::regex(c.made))) << made;
      EXPECT_NE(first.path(), second.path());
      EXPECT_TRUE(fs::is_regular_file(first.path()));
      // The made file starts empty and can be read and written by its owner only.
      EXPECT_EQ(fs::file_size(first.path()), 0u);
      EXPECT_EQ(fs::status(first.path()).permissions(),
                fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(fileBytes(c.pattern), "left over") << c.pattern;
    // Both made files are gone once their objects leave scope, and out.wav was never created.
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"in.wav", fs::path(c.pattern).filename().string()}));
    // The pattern file is removed so that each case starts from the same folder.
    fs::remove(c.pattern);
  }
}

// A named temp file (--temp) must be new: one that exists is refused by the
// path as given and kept; one that does not is made and removed after the run.
TEST_F(RunTempFileTest, AnExactTempFileIsOnlyEverOneTheRunCreated) {
  // A dangling link counts as existing, even though the file it points to does not.
  fs::create_symlink(dir.file("nowhere.wav"), dir.file("dangling.wav"));
  writeText(dir.file("there.wav"), "someone's");
  struct Case {
    std::string temp;
    std::string refusal;  // empty: created
  };
  // The output path does not exist on disk, yet it is still refused as the same file as the
  // output.
  const Case cases[] = {
      {dir.file("there.wav"),
       dir.file("there.wav") + " already exists; KEX only uses a temp file it creates."},
      {dir.file("dangling.wav"),
       dir.file("dangling.wav") + " already exists; KEX only uses a temp file it creates."},
      {input, "Refusing to write " + input + ": it is the same file as " + input + "."},
      {output, "Refusing to write " + output + ": it is the same file as " + output + "."},
      {dir.file("missing/t.wav"), "Failed to open " + dir.file("missing/t.wav") + " ."},
      {dir.file("new.wav"), ""},
  };
  // Every case, refused or not, must leave the folder as it was; the new.wav that is created is
  // removed when its scope ends.
  const std::set<std::string> before = namesIn(dir.path());
  for (const Case& c : cases) {
    {
      RunTempFile temp(true, c.temp);
      try {
        temp.checkedAgainst({output}, {input});
        EXPECT_EQ(c.refusal, "") << c.temp << ": no refusal";
        EXPECT_TRUE(fs::is_regular_file(c.temp)) << c.temp;
        EXPECT_EQ(temp.path(), c.temp);
      } catch (const BaseError& error) {
        EXPECT_EQ(std::string(error.what()), c.refusal) << c.temp;
      }
    }
    EXPECT_EQ(namesIn(dir.path()), before) << c.temp;
  }
  EXPECT_EQ(fileBytes(dir.file("there.wav")), "someone's");
  EXPECT_EQ(fileBytes(input), "the input");
  // The link is still a link, so nothing was written through it.
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling.wav")));
}

TEST_F(RunTempFileTest, WithoutAPathTheFileIsMadeInTheSystemsTemporaryDirectory) {
  // An empty path must land in the folder given to SystemTempIn, and that folder must be empty
  // again once the object is gone.
  const SystemTempIn system(dir.file("tmp"));
  std::string made;
  {
    RunTempFile temp(true, "");
    temp.checkedAgainst({output}, {input});
    made = temp.path();
    EXPECT_EQ(fs::path(made).parent_path(), fs::path(dir.file("tmp")));
    EXPECT_TRUE(std::regex_match(fs::path(made).filename().string(),
                                 std::regex(R"(kex-temp-[A-Za-z0-9]{6}\.wav)")))
        << made;
  }
  EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
}

TEST_F(RunTempFileTest, NoFileIsMadeWhenTheRunNeedsNone) {
  writeText(dir.file("kex-temp.wav"), "left over");
  for (const TempName name : {TempName::Exact, TempName::Pattern}) {
    // false means the run needs no file, so neither naming mode creates anything, and the existing
    // kex-temp.wav is left alone.
    RunTempFile temp(false, dir.file("kex-temp.wav"), name);
    temp.checkedAgainst({output}, {input});
  }
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", "kex-temp.wav"}));
}

TEST_F(RunTempFileTest, APatternInAMissingFolderNamesTheFolder) {
  // The error must name the missing folder rather than a generated file name.
  RunTempFile temp(true, dir.file("missing/kex-temp.wav"), TempName::Pattern);
  try {
    temp.checkedAgainst({output}, {input});
    ADD_FAILURE() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to create a temp file in " + dir.file("missing") + " .");
  }
}

}  // namespace
