#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandline/CommandLine.h"
#include "dsp/FunctionTable.h"

namespace {

// Defaults that differ from one another, so that a value reaching the wrong
// variable shows.
constexpr Parameter kWindow = {"Window", ParamKind::Text, "KAISER"};
constexpr Parameter kOverlap = {"Overlap", ParamKind::Text, "5", 1, 64};
constexpr Parameter kBands = {"Bands", ParamKind::Text, "256"};

bool parses(CLI::App& app, std::vector<std::string> words) {
  words.insert(words.begin(), "kex");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    return false;
  }
  return true;
}

TEST(FrameOptions, DefaultsAndValuesReachTheirOwnVariables) {
  CLI::App app;
  int bands = -1, window = -1, overlap = -1;
  addFrameOptions(app, bands, kBands, window, kWindow, overlap, kOverlap);
  EXPECT_EQ(bands, 256);
  EXPECT_EQ(window, FunctionTable::kKaiser);
  EXPECT_EQ(overlap, 5);

  ASSERT_TRUE(parses(app, {"--overlap", "7", "--window", "hamming", "--bands", "1024"}));
  EXPECT_EQ(bands, 1024);
  EXPECT_EQ(window, FunctionTable::kHamming);
  EXPECT_EQ(overlap, 7);
}

TEST(FrameOptions, HelpListsBandsWindowOverlapInThisOrder) {
  CLI::App app;
  int bands = 0, window = 0, overlap = 0;
  addFrameOptions(app, bands, kBands, window, kWindow, overlap, kOverlap);
  const std::string help = app.help();
  const size_t bandsAt = help.find("--bands N");
  const size_t windowAt = help.find("--window NAME");
  const size_t overlapAt = help.find("--overlap K");
  ASSERT_NE(overlapAt, std::string::npos) << help;
  EXPECT_LT(bandsAt, windowAt) << help;
  EXPECT_LT(windowAt, overlapAt) << help;
  EXPECT_NE(help.find("(default KAISER)"), std::string::npos) << help;
  EXPECT_NE(help.find("(default 5, 1 to 64)"), std::string::npos) << help;
}

TEST(FrameOptions, OutOfRangeValuesAreRefused) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--bands", "100"}, {"--overlap", "65"}, {"--overlap", "0"}, {"--window", "none"}}) {
    CLI::App app;
    int bands = 0, window = 0, overlap = 0;
    addFrameOptions(app, bands, kBands, window, kWindow, overlap, kOverlap);
    EXPECT_FALSE(parses(app, words)) << words[0] << " " << words[1];
  }
}

// The help states the default the flag really starts from.
TEST(NormalizeOptions, HelpStatesTheStartingValueAndTheFlagsSetIt) {
  struct Case {
    bool initially;
    const char* stated;
    std::vector<std::string> words;
    bool after;
  };
  const Case cases[] = {
      {true, "(default on)", {}, true},
      {true, "(default on)", {"--no-normalize"}, false},
      {false, "(default off)", {}, false},
      {false, "(default off)", {"--normalize"}, true},
  };
  for (const Case& c : cases) {
    CLI::App app;
    bool normalize = c.initially;
    std::string temp;
    addNormalizeOptions(app, normalize, temp);
    EXPECT_NE(app.help().find(c.stated), std::string::npos) << app.help();
    ASSERT_TRUE(parses(app, c.words));
    EXPECT_EQ(normalize, c.after) << c.initially << " " << c.words.size();
    EXPECT_EQ(temp, "");
  }
}

TEST(NormalizeOptions, TempNamesThePathAfterNormalize) {
  CLI::App app;
  bool normalize = true;
  std::string temp;
  addNormalizeOptions(app, normalize, temp);
  const std::string help = app.help();
  EXPECT_LT(help.find("--normalize"), help.find("--temp PATH")) << help;
  ASSERT_TRUE(parses(app, {"--temp", "/tmp/x.wav"}));
  EXPECT_EQ(temp, "/tmp/x.wav");
}

}  // namespace
