// The words a run records: numbers that read back as the same value through the
// commands' parsers, quoting that kex's own splitter reads back, and the run
// options every effect command takes.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/Manifest.h"
#include "commandline/CommandLine.h"
#include "framework/Provenance.h"
#include "sound/OutputFormat.h"

namespace {

TEST(NumberWords, FloatsReadBackAsTheSameFloatThroughADouble) {
  // The commands read a double and narrow it, as every float parameter is taken.
  const float values[] = {0.1f,        -3.3f,      1234.5678f,  440.0f,  0.0f,
                          -0.0f,       1e-38f,     FLT_MIN,     FLT_MAX, 3.0e-45f,
                          16777217.0f, 0.0029025f, 1.0f / 3.0f, -120.0f, 22050.0f};
  for (const float value : values) {
    const std::string word = numberWord(value);
    EXPECT_EQ(static_cast<float>(std::stod(word)), value) << word;
    EXPECT_EQ(std::signbit(static_cast<float>(std::stod(word))), std::signbit(value)) << word;
  }
  // Every float of a stretch of neighbours, where double rounding would show.
  float value = 0.3f;
  for (int i = 0; i < 20000; ++i, value = std::nextafter(value, 1.0f))
    ASSERT_EQ(static_cast<float>(std::stod(numberWord(value))), value) << numberWord(value);
  EXPECT_EQ(numberWord(440.0f), "440");
  EXPECT_EQ(numberWord(-3.3f), "-3.3");
  EXPECT_EQ(numberWord(0.1), "0.1");
  EXPECT_EQ(numberWord(-23), "-23");
}

TEST(NumberWords, ManyFloatsRoundTrip) {
  // A spread of magnitudes and fractions.
  for (int exponent = -40; exponent <= 38; exponent += 3) {
    for (int k = 1; k < 200; k += 7) {
      const float value = static_cast<float>(k * std::pow(10.0, exponent) / 7.0);
      if (!std::isfinite(value)) continue;
      EXPECT_EQ(static_cast<float>(std::stod(numberWord(value))), value) << numberWord(value);
    }
  }
}

TEST(ShellWords, KexsSplitterReadsThemBack) {
  const std::vector<std::string> words = {"kex",  "convolve",    "/a b/c.wav", "it's",  "$HOME",
                                          "a\"b", "back\\slash", "tab\there",  "#hash", "ünï",
                                          "-",    "--x=y",       "new\nline",  "*.wav"};
  const std::string line = quoteShellWords(words);
  const SplitLine split = splitWords(line);
  EXPECT_EQ(split.error, "");
  EXPECT_EQ(split.words, words);
  // The same quoting as the batch template's.
  for (const std::string& word : words) EXPECT_EQ(quoteShellWord(word), quoteWord(word));
  EXPECT_EQ(quoteShellWord("plain/path.wav"), "plain/path.wav");
  EXPECT_EQ(quoteShellWord(""), "''");
}

TEST(RecordedPaths, AreAbsoluteAndNormalExceptStandardStreams) {
  EXPECT_EQ(recordedPath("-"), "-");
  EXPECT_EQ(recordedPath(""), "");
  EXPECT_EQ(recordedPath("/proc/self/fd/7"), "-");
  EXPECT_EQ(recordedPath("/a/./b/../c.wav"), "/a/c.wav");
  const std::string relative = recordedPath("x/y.wav");
  EXPECT_EQ(relative.front(), '/');
  EXPECT_EQ(relative.substr(relative.size() - 8), "/x/y.wav");
}

// Parses `words` with the run options every effect command adds.
RunOptions parsedRunOptions(std::vector<std::string> words) {
  CLI::App app;
  RunOptions options;
  bool verbose = false;
  addRunOptions(app, options, verbose);
  words.insert(words.begin(), "kex");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  app.parse(static_cast<int>(argv.size()), argv.data());
  return options;
}

TEST(RunOptionWords, ParseBackToTheSameOptions) {
  auto options = [](Depth depth, std::optional<double> peak, std::optional<double> truePeak,
                    std::optional<double> loudness, bool resample) {
    RunOptions o;
    o.depth = depth;
    o.target.peakDbfs = peak;
    o.target.truePeakDbtp = truePeak;
    o.target.loudnessLufs = loudness;
    o.resample = resample;
    return o;
  };
  const RunOptions cases[] = {
      RunOptions{},
      options(Depth::Pcm16, -0.1, std::nullopt, std::nullopt, true),
      options(Depth::Pcm24, std::nullopt, -1.0 / 3.0, -23.456789, false),
      options(Depth::Pcm32, std::nullopt, -2, std::nullopt, true),
      options(Depth::Float, std::nullopt, std::nullopt, -70, true),
  };
  for (const RunOptions& c : cases) {
    const std::vector<std::string> words = runOptionWords(c);
    const RunOptions back = parsedRunOptions(words);
    SCOPED_TRACE(quoteShellWords(words));
    EXPECT_EQ(back.depth, c.depth);
    EXPECT_EQ(back.target.peakDbfs, c.target.peakDbfs);
    EXPECT_EQ(back.target.truePeakDbtp, c.target.truePeakDbtp);
    EXPECT_EQ(back.target.loudnessLufs, c.target.loudnessLufs);
    EXPECT_EQ(back.resample, c.resample);
  }
  // Threads change nothing in the file, so they are no part of its record.
  RunOptions threaded;
  threaded.threads = 3;
  EXPECT_TRUE(runOptionWords(threaded).empty());
}

TEST(Records, NameTheSoftwareAndTheQuotedLine) {
  const Provenance record = provenanceOf({"kex", "decimate", "--input", "/a b.wav"});
  EXPECT_EQ(record.software.rfind("KEX ", 0), 0u);
  EXPECT_GT(record.software.size(), 4u);
  EXPECT_EQ(record.command, "kex decimate --input '/a b.wav'");
  EXPECT_EQ(recorded(OutputFormat{Container::Flac, Depth::Pcm24}, {"kex", "x"}).provenance.command,
            "kex x");
}

}  // namespace
