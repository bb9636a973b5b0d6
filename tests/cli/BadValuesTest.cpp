/*
 * Feeds the eight effect commands bad option values and checks the exact refusal. Each case starts
 * from a per-command base line that runs, then empties one value or appends options.
 * expectUsageError then requires exit status 2, the exact message with the help hint, no output
 * file and an empty temporary directory. One test takes its options from each command's --help, so
 * every option listed there is covered. Another runs the boundary values to show the checks refuse
 * nothing that works. The last test covers ringmod's offset refusal, which exits with 1 rather
 * than 2.
 */
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CommandTesting.h"

namespace {

class BadValueTest : public CommandTest {
 protected:
  BadValueTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    // `in` is 3000 stereo frames of a sine and `mono` 3000 frames of a cosine. The offset test
    // relies on the 3000 frames, and the cutoff limits rely on the 44.1 kHz rate.
    std::vector<float> s(2 * 3000), m(3000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
    for (size_t i = 0; i < m.size(); ++i) m[i] = 0.3f * std::cos(0.02f * static_cast<float>(i));
    writeSound(in, 2, 44100, 16, s);
    writeSound(mono, 1, 44100, 16, m);
  }

  // A command line that runs and writes `out` (extract also `out2`), as
  // option-value pairs so that a test can replace one value.
  using Line = std::vector<std::pair<std::string, std::string>>;
  Line baseLine(const std::string& command) const {
    // Each entry holds just the options a run needs. A test that empties an option finds it here
    // by name; an option not listed is appended instead.
    const std::map<std::string, Line> lines = {
        {"convolve",
         {{"--input", in}, {"--impulse", mono}, {"--output", out}, {"--length", "0.01"}}},
        {"eqmatch", {{"--model", mono}, {"--input", in}, {"--output", out}}},
        {"extract", {{"--input", in}, {"--lr", out}, {"--io", out2}}},
        {"ringmod", {{"--input1", in}, {"--input2", mono}, {"--output", out}}},
        {"decimate", {{"--input", in}, {"--output", out}}},
        {"vocoder", {{"--carrier", in}, {"--modulator", mono}, {"--output", out}}},
        {"microscope", {{"--input", in}, {"--output", out}}},
        {"phasevocoder", {{"--input", in}, {"--output", out}}},
    };
    // map::at throws for a command with no entry, so a name in kEffectCommands without a base line
    // fails loudly.
    return lines.at(command);
  }

  std::string commandLine(const std::string& command, const Line& line,
                          const std::string& extra = "") const {
    // Every value is shell-quoted, so an empty value still reaches the program as an empty
    // argument instead of vanishing from the line.
    std::string text = command + " -q";
    for (const auto& [option, value] : line) text += " " + option + " " + q(value);
    return text + " " + extra;
  }

  // Runs a command line that must be refused as a usage error with `reason`,
  // before anything is written.
  void expectUsageError(const std::string& command, const std::string& arguments,
                        const std::string& reason) {
    std::string errorText;
    EXPECT_EQ(kex(arguments, &errorText), 2) << arguments;
    // The whole error output must match, so an extra warning or a change of wording fails the
    // test.
    EXPECT_EQ(errorText,
              "kex " + command + ": " + reason + "\nRun 'kex " + command + " --help' for usage.\n")
        << arguments;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
    EXPECT_FALSE(std::filesystem::exists(out2)) << arguments;
    // An empty temporary directory shows the refusal came before any temporary file was made.
    EXPECT_TRUE(tmpIsEmpty()) << arguments;
  }

  std::string in = dir.file("in.wav");
  std::string mono = dir.file("mono.wav");
  std::string out2 = dir.file("out2.wav");
};

const char* const kEffectCommands[] = {"convolve", "eqmatch", "extract",    "ringmod",
                                       "decimate", "vocoder", "microscope", "phasevocoder"};

// Every option that takes a value, as the command's --help lists it, given the
// empty string: refused like any malformed value, never taken as a default.
TEST_F(BadValueTest, AnEmptyValueIsAUsageErrorForEveryOption) {
  // Matches help lines of two spaces, an optional short flag such as "-o,", the long option, one
  // space, then a character that is neither whitespace nor "{". Where "Needs:" follows, the line
  // is skipped. For "  -o, --output FILE" the group is "--output". An option with no value has
  // more spaces after it, so it fails the match.
  const std::regex optionWithValue(R"(^  (?:-\w,)?(--[a-z0-9-]+) (?!Needs:)[^\s{])");
  for (const std::string command : kEffectCommands) {
    std::string help;
    ASSERT_EQ(runCommand(q(KEX_BINARY) + " " + command + " --help", nullptr, &help), 0);
    std::istringstream lines(help);
    int options = 0;
    for (std::string text; std::getline(lines, text);) {
      std::smatch match;
      if (!std::regex_search(text, match, optionWithValue)) continue;
      const std::string option = match[1];
      ++options;
      Line line = baseLine(command);
      bool replaced = false;
      for (auto& [name, value] : line) {
        // The comma operator empties the value and marks it replaced in one statement. An option
        // missing from the base line is appended with an empty value, so the other required
        // options stay in place.
        if (name == option) value.clear(), replaced = true;
      }
      if (!replaced) line.emplace_back(option, "");
      expectUsageError(command, commandLine(command, line), option + ": the value is empty");
    }
    // Requiring at least three matches per command stops the loop from passing with nothing tested
    // if the help layout ever stops matching the pattern.
    EXPECT_GE(options, 3) << command << " lists its options so: " << help;
  }
}

TEST_F(BadValueTest, ValuesOutsideTheirLimitsAreUsageErrorsWithTheReason) {
  const std::string overlap = "The overlap must be less than the number of bands.";
  const std::string cutoff = " is not a finite number above 0";
  const std::string rate = "The downsample rate must be a number above 0.";
  struct Case {
    std::string command, extra, reason;
  };
  // 22050 Hz is exactly half of 44100, so it is refused at the limit; 22049.9 runs in the next
  // test. With 8 bands and overlap 8 the hop is 8 / 9, under one sample.
  const Case cases[] = {
      {"decimate", "--pre-filter hpf --pre-cutoff 0", "--pre-cutoff: value 0" + cutoff},
      {"decimate", "--pre-filter lpf --pre-cutoff -3", "--pre-cutoff: value -3" + cutoff},
      {"decimate", "--post-filter lpf --post-cutoff inf", "--post-cutoff: value inf" + cutoff},
      {"decimate", "--post-filter hpf --post-cutoff nan", "--post-cutoff: value nan" + cutoff},
      // A high-pass at or above half the input's 44.1 kHz passes nothing.
      {"decimate", "--pre-filter hpf --pre-cutoff 22050",
       "--pre-cutoff: a high-pass at 22050 Hz is at or above half the input's rate (22050 Hz) "
       "and would silence everything"},
      {"decimate", "--post-filter HPF --post-cutoff 40000",
       "--post-cutoff: a high-pass at 40000 Hz is at or above half the input's rate (22050 Hz) "
       "and would silence everything"},
      {"decimate", "--downsample inf", rate},
      {"decimate", "--downsample nan", rate},
      {"decimate", "--downsample -8000", rate},
      // The hop, bands / (overlap + 1), must be at least one sample.
      {"eqmatch", "--bands 8 --overlap 8", overlap},
      {"extract", "--overlap 512", overlap},
      {"vocoder", "--bands 16 --overlap 100", overlap},
      {"microscope", "--bands 8 --overlap 9", overlap},
      {"phasevocoder", "--bands 8 --overlap 8", overlap},
      {"ringmod", "--gain 120.5", "--gain: value 120.5 is outside its range (-120 to 120)"},
      {"convolve", "--threads 0", "--threads: value 0 is outside its range (1 to 256)"},
      {"extract", "--threads 257", "--threads: value 257 is outside its range (1 to 256)"},
      {"ringmod", "--gain -inf", "--gain: value -inf is outside its range (-120 to 120)"},
      {"phasevocoder", "--time-ratio 10000.5",
       "--time-ratio: value 10000.5 is outside its range (100 to 10000)"},
      {"phasevocoder", "--time-ratio inf",
       "--time-ratio: value inf is outside its range (100 to 10000)"},
      {"phasevocoder", "--time-ratio nan",
       "--time-ratio: value nan is outside its range (100 to 10000)"},
  };
  for (const Case& c : cases) {
    expectUsageError(c.command, commandLine(c.command, baseLine(c.command), c.extra), c.reason);
  }
}

// The limits themselves are accepted: the checks refuse no value that works.
TEST_F(BadValueTest, ValuesAtTheirLimitsRun) {
  // Each case sits on or just inside a limit refused above. 22049.9 Hz is below the 22050 Hz half
  // rate. 40000 Hz is accepted for a low-pass although refused for a high-pass. Also covered are
  // gains of ±120, a time ratio of 10000, 256 threads, and overlap 7 with 8 bands, a hop of 8 / 8
  // = 1.
  const std::pair<std::string, std::string> cases[] = {
      {"decimate", "--pre-filter hpf --pre-cutoff 22049.9"},
      {"decimate", "--post-filter lpf --post-cutoff 40000"},
      {"ringmod", "--gain 120 --no-normalize"},
      {"ringmod", "--gain -120 --no-normalize"},
      {"phasevocoder", "--time-ratio 10000"},
      {"microscope", "--threads 256"},
      {"vocoder", "--bands 8 --overlap 7 --channels 4"},
      {"microscope", "--bands 8 --overlap 7"},
  };
  for (const auto& [command, extra] : cases) {
    const std::string arguments = commandLine(command, baseLine(command), extra);
    std::string errorText;
    EXPECT_EQ(kex(arguments, &errorText), 0) << arguments << ": " << errorText;
    // A nonzero frame count shows something was written. Removing `out` lets the next case start
    // without it.
    EXPECT_GT(readSound(out).frames(), 0) << arguments;
    std::filesystem::remove(out);
  }
}

// Nothing would be left to write: the run is refused (not a usage error),
// naming the input and both lengths, whether or not it normalizes.
TEST_F(BadValueTest, AnOffsetNotShorterThanTheInputIsRefused) {
  // 3000 equals the input's length, 3001 exceeds it, and 2147483647 is the largest 32-bit int. All
  // of them must exit with status 1, with or without normalizing.
  for (const char* offset : {"3000", "3001", "2147483647"}) {
    for (const char* normalize : {"--normalize", "--no-normalize"}) {
      const std::string arguments = "ringmod --mode offset --input1 " + q(in) + " --output " +
                                    q(out) + " --offset " + offset + " " + normalize;
      std::string errorText;
      EXPECT_EQ(kex(arguments, &errorText), 1) << arguments;
      // The message names the input path exactly as it was passed on the line.
      EXPECT_EQ(errorText, "The offset (" + std::string(offset) + " frames) must be shorter than " +
                               in + " (3000 frames).\n")
          << arguments;
      EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
      EXPECT_TRUE(tmpIsEmpty()) << arguments;
    }
  }
  ASSERT_EQ(
      kex("ringmod --mode offset --input1 " + q(in) + " --output " + q(out) + " --offset 2999"), 0);
  // An offset of 2999 leaves 3000 - 2999 = 1 frame, the shortest output there can be.
  EXPECT_EQ(readSound(out).frames(), 1);
}

}  // namespace
