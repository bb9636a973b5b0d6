/*
 * Tests the option helpers commands add to a CLI::App: frame options (bands, window, overlap),
 * window and other named choices, and the normalize flags. Each test registers options bound to
 * local variables, parses a word list through `refusal`, then reads back the variables, the help
 * text or the parser's message. One test instead runs the kex binary for several commands, to see
 * that each one reports a bad choice with the same wording and usage hint.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SoundFixtures.h"
#include "commandline/CommandLine.h"
#include "dsp/FunctionTable.h"

namespace {

// Defaults that differ from one another, so that a value reaching the wrong
// variable shows.
constexpr Parameter kWindow = {"Window", ParamKind::Text, "KAISER"};
// The 1 and 64 are the range the help prints as "1 to 64" and the parser enforces.
constexpr Parameter kOverlap = {"Overlap", ParamKind::Text, "5", 1, 64};
constexpr Parameter kBands = {"Bands", ParamKind::Text, "256"};

// Empty when `words` parse; the parser's reason otherwise.
std::string refusal(CLI::App& app, std::vector<std::string> words) {
  // CLI::App expects a program name as argv[0]; the pointers point into `words`, this function's
  // own copy, which outlives the parse.
  words.insert(words.begin(), "kex");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    // The parser's message is returned as the reason; an empty string means the words parsed.
    return error.what();
  }
  return "";
}

bool parses(CLI::App& app, std::vector<std::string> words) {
  return refusal(app, std::move(words)).empty();
}

TEST(FrameOptions, DefaultsAndValuesReachTheirOwnVariables) {
  CLI::App app;
  int bands = -1, window = -1, overlap = -1;
  addFrameOptions(app, bands, kBands, window, kWindow, overlap, kOverlap);
  // Defaults are written at registration, before any parse, and the window name is stored as its
  // FunctionTable code.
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
  // A missing option gives npos, the largest value, so each EXPECT_LT also fails when bands or
  // window is absent from the help.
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
  struct Case {
    std::vector<std::string> words;
    std::string reason;
  };
  const Case cases[] = {
      {{"--bands", "100"}, "--bands: value 100 is not a power of two from 8 to 16384"},
      {{"--overlap", "65"}, "--overlap: value 65 is outside its range (1 to 64)"},
      {{"--overlap", "0"}, "--overlap: value 0 is outside its range (1 to 64)"},
      {{"--bands", ""}, "--bands: the value is empty"},
      {{"--overlap", ""}, "--overlap: the value is empty"},
      {{"--window", ""}, "--window: the value is empty"},
      // A hop of bands / (overlap + 1) under one sample.
      {{"--bands", "8", "--overlap", "8"}, "The overlap must be less than the number of bands."},
      {{"--bands", "64", "--overlap", "64"}, "The overlap must be less than the number of bands."},
  };
  for (const Case& c : cases) {
    // A fresh app and fresh variables for each case, so one case's parse cannot affect the next.
    CLI::App app;
    int bands = 0, window = 0, overlap = 0;
    addFrameOptions(app, bands, kBands, window, kWindow, overlap, kOverlap);
    EXPECT_EQ(refusal(app, c.words), c.reason) << c.words[0] << " " << c.words[1];
  }
  CLI::App app;
  int bands = 0, window = 0, overlap = 0;
  addFrameOptions(app, bands, kBands, window, kWindow, overlap, kOverlap);
  EXPECT_TRUE(parses(app, {"--bands", "8", "--overlap", "7"})) << "a hop of one sample";
}

// Names in any case; the Hann window also under the names it goes by elsewhere.
TEST(WindowOption, TakesEveryNameInAnyCaseAndHannForVonHann) {
  const std::pair<const char*, int> cases[] = {
      {"rectangle", FunctionTable::kRectangle},
      {"Triangle", FunctionTable::kTriangle},
      {"HAMMING", FunctionTable::kHamming},
      {"von_hann", FunctionTable::kVonHann},
      {"HANN", FunctionTable::kVonHann},
      {"hanning", FunctionTable::kVonHann},
      {"Hann", FunctionTable::kVonHann},
      {"BLACKMAN", FunctionTable::kBlackman},
      {"blackman_HARRIS", FunctionTable::kBlackmanHarris},
      {"kaiser", FunctionTable::kKaiser},
  };
  for (const auto& [name, code] : cases) {
    // Each name is parsed by its own app so that a value can only come from that name.
    CLI::App app;
    int window = -1;
    addWindowOption(app, window, kWindow);
    ASSERT_TRUE(parses(app, {"--window", name})) << name;
    EXPECT_EQ(window, code) << name;
  }
}

// What a user can type back: the names, never the codes behind them.
TEST(ChoiceOptions, AnythingElseIsRefusedWithTheNamesInWords) {
  const std::string windows =
      "RECTANGLE, TRIANGLE, HAMMING, VON_HANN, HANN, HANNING, BLACKMAN, BLACKMAN_HARRIS or "
      "KAISER";
  const std::pair<const char*, std::string> windowCases[] = {
      {"hamm", "--window: value hamm is not one of " + windows},
      {"22", "--window: value 22 is not one of " + windows},
      {"VON HANN", "--window: value VON HANN is not one of " + windows},
  };
  for (const auto& [value, reason] : windowCases) {
    CLI::App app;
    int window = 0;
    addWindowOption(app, window, kWindow);
    EXPECT_EQ(refusal(app, {"--window", value}), reason);
  }
  CLI::App app;
  int mode = -1;
  // Codes 0 to 2 stand behind the names; "1" is refused while "OffSet" is taken whatever its case.
  addChoiceOption(app, "--mode", mode, {{"files", 0}, {"oscillator", 1}, {"offset", 2}}, "");
  EXPECT_EQ(refusal(app, {"--mode", "1"}),
            "--mode: value 1 is not one of files, oscillator or offset");
  EXPECT_TRUE(parses(app, {"--mode", "OffSet"}));
  EXPECT_EQ(mode, 2);
}

// Each command's enumerated options, as a user meets them.
TEST(ChoiceOptions, EveryCommandNamesTheChoicesOfItsEnumeratedOptions) {
  struct Case {
    std::string command, words, reason;
  };
  const std::string windows =
      "RECTANGLE, TRIANGLE, HAMMING, VON_HANN, HANN, HANNING, BLACKMAN, BLACKMAN_HARRIS or "
      "KAISER";
  // Choices are listed in the case they were registered in: lowercase for mode and filters,
  // uppercase for waveform and window.
  const Case cases[] = {
      {"ringmod", "--mode both", "--mode: value both is not one of files, oscillator or offset"},
      {"ringmod", "--mode 2", "--mode: value 2 is not one of files, oscillator or offset"},
      {"ringmod", "--waveform triangle",
       "--waveform: value triangle is not one of SINE, SAWTOOTH or SQUARE"},
      {"decimate", "--justify up", "--justify: value up is not one of positive or negative"},
      {"decimate", "--pre-filter bandpass",
       "--pre-filter: value bandpass is not one of hpf or lpf"},
      {"decimate", "--post-filter 0", "--post-filter: value 0 is not one of hpf or lpf"},
      {"convolve", "--window hannn", "--window: value hannn is not one of " + windows},
      {"eqmatch", "--window 21", "--window: value 21 is not one of " + windows},
      {"extract", "--window none", "--window: value none is not one of " + windows},
      {"vocoder", "--window hann_ing", "--window: value hann_ing is not one of " + windows},
      {"microscope", "--window x", "--window: value x is not one of " + windows},
      {"phasevocoder", "--window bartlett", "--window: value bartlett is not one of " + windows},
  };
  for (const Case& c : cases) {
    std::string errorText;
    // Each bad choice exits 2 with the command's prefix, the reason and that command's own usage
    // hint.
    EXPECT_EQ(runCommand(shellQuote(KEX_BINARY) + " " + c.command + " " + c.words, &errorText), 2)
        << c.words;
    EXPECT_EQ(errorText, "kex " + c.command + ": " + c.reason + "\nRun 'kex " + c.command +
                             " --help' for usage.\n");
  }
  // Names in any case get past the options: the missing files are what is refused.
  const std::pair<std::string, std::string> accepted[] = {
      {"ringmod", "--mode OSCILLATOR --waveform sawtooth"},
      {"decimate", "--justify Negative --pre-filter HPF --post-filter Lpf"},
      {"vocoder", "--window hanning"},
      {"convolve", "--window Hann"},
  };
  // Still exit 2, but the refusal is the missing filename, showing the options themselves were
  // taken.
  for (const auto& [command, words] : accepted) {
    std::string errorText;
    EXPECT_EQ(runCommand(shellQuote(KEX_BINARY) + " " + command + " " + words, &errorText), 2);
    EXPECT_NE(errorText.find("Please enter a filename"), std::string::npos)
        << words << ": " << errorText;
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
  // Each starting value is tried with no words and with the flag that flips it.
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
    // The stated default follows the bound variable's starting value, not a fixed text.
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
  // --temp is listed after --normalize in the help, and its value is stored as given.
  EXPECT_LT(help.find("--normalize"), help.find("--temp PATH")) << help;
  ASSERT_TRUE(parses(app, {"--temp", "/tmp/x.wav"}));
  EXPECT_EQ(temp, "/tmp/x.wav");
}

}  // namespace
