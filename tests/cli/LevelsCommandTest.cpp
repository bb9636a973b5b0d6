/*
 * Runs kex on the example sounds with its level options and checks the written files against
 * outside measures: ffmpeg's ebur128 filter for integrated loudness and true peak, soxi for stored
 * depth and encoding, and the raw stored samples for peak and silence. ffmpegLevels and soxi parse
 * those tools' text, and every run in a test writes to the fixture's one out path, replacing the
 * last result. Clip counts and verbose level lines are read from kex's own stderr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "CommandTesting.h"

namespace {

// Ends in a slash, so example file names are appended to it directly.
const std::string kExamples = std::string(KEX_SOURCE_DIR) + "/examples/";

// The integrated loudness and true peak ffmpeg's ebur128 filter prints in its summary.
struct PeerLevels {
  // Left as NaN when ffmpeg prints no summary or no matching line; any EXPECT_NEAR or EXPECT_LE
  // against NaN fails, so a missing figure can never pass a check.
  double loudness = NAN;
  double truePeak = NAN;
};

PeerLevels ffmpegLevels(const std::string& path) {
  std::string text;
  // The log is read from the string given as runCommand's second argument, the stderr slot, which
  // is where ffmpeg writes its log.
  runCommand(
      "ffmpeg -nostats -hide_banner -i " + shellQuote(path) + " -af ebur128=peak=true -f null -",
      &text);
  PeerLevels levels;
  // Only the text from Summary: onward is searched, so the final figures are taken and not earlier
  // lines of the same form.
  const size_t summary = text.find("Summary:");
  if (summary == std::string::npos) return levels;
  const std::string tail = text.substr(summary);
  std::smatch match;
  // The capture also accepts -inf, which std::stod turns into minus infinity; a line reading I:
  // -23.0 LUFS gives -23.0.
  if (std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+|-inf) LUFS)")))
    levels.loudness = std::stod(match[1]);
  if (std::regex_search(tail, match, std::regex(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)")))
    levels.truePeak = std::stod(match[1]);
  return levels;
}

std::string soxi(const std::string& option, const std::string& path) {
  std::string text;
  runCommand("soxi " + option + " " + shellQuote(path), nullptr, &text);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Trailing newlines have been dropped, so the answer compares equal to a bare figure such as 24.
  return text;
}

class LevelsCommandTest : public CommandTest {};

// Runs of an effect that normalizes through its engine and of one that does not.
const std::vector<std::string> kRuns = {
    "ringmod --mode oscillator --frequency 200 --input1 " + shellQuote(kExamples + "speech.wav"),
    "decimate --input " + shellQuote(kExamples + "drums.wav"),
    "convolve --input " + shellQuote(kExamples + "speech.wav") + " --impulse " +
        shellQuote(kExamples + "impulse.wav") + " --length 0.3 --normalize",
};

TEST_F(LevelsCommandTest, LoudnessTargetLandsWithinATenthOfAnLuOnFfmpeg) {
  for (const std::string& run : kRuns) {
    for (const double target : {-23.0, -30.0}) {
      SCOPED_TRACE(run + " --loudness " + std::to_string(target));
      std::string errors;
      ASSERT_EQ(kex(run + " --quiet --output " + q(out) + " --loudness " + std::to_string(target),
                    &errors),
                0)
          << errors;
      EXPECT_NEAR(ffmpegLevels(out).loudness, target, 0.1);
    }
  }
}

TEST_F(LevelsCommandTest, TruePeakTargetStaysAtOrUnderItOnFfmpeg) {
  for (const std::string& run : kRuns) {
    SCOPED_TRACE(run);
    ASSERT_EQ(kex(run + " --quiet --output " + q(out) + " --true-peak -1"), 0);
    const double peak = ffmpegLevels(out).truePeak;
    // The ceiling is checked from both sides: the peak must not be over -1 dBTP and not more than
    // 0.4 dB under it.
    EXPECT_LE(peak, -1.0);
    // Aimed just under, not far under.
    EXPECT_GE(peak, -1.4);
  }
}

TEST_F(LevelsCommandTest, LoudnessWithACeilingGivesWayToTheCeiling) {
  // Drums at -8 LUFS would peak far above -3 dBTP: the ceiling decides.
  ASSERT_EQ(kex("decimate --quiet --input " + q(kExamples + "drums.wav") + " --output " + q(out) +
                " --loudness -8 --true-peak -3"),
            0);
  const PeerLevels levels = ffmpegLevels(out);
  EXPECT_LE(levels.truePeak, -3.0);
  // The loudness must fall more than 1 LU short of the -8 target, showing that the ceiling, not
  // the loudness target, set the gain.
  EXPECT_LT(levels.loudness, -9.0);
  // A ceiling that is not reached leaves the loudness on target.
  ASSERT_EQ(kex("decimate --quiet --input " + q(kExamples + "drums.wav") + " --output " + q(out) +
                " --loudness -30 --true-peak -3"),
            0);
  EXPECT_NEAR(ffmpegLevels(out).loudness, -30.0, 0.1);
}

TEST_F(LevelsCommandTest, PeakTargetPutsTheLargestIntegerThere) {
  for (const std::string& run : kRuns) {
    SCOPED_TRACE(run);
    ASSERT_EQ(kex(run + " --quiet --output " + q(out) + " --peak -6"), 0);
    // Absolute values are taken in int, so a negative sample can be the largest; for -6 dB the
    // expected value is 32767 * 0.50119 ≈ 16422.4, and adding 0.5 then truncating gives 16422.
    int largest = 0;
    for (const int16_t v : readStored16(out)) largest = std::max(largest, std::abs(int{v}));
    // -6 dBFS of the 16-bit full scale KEX reads and writes (32767).
    EXPECT_EQ(largest, static_cast<int>(32767 * std::pow(10.0, -6.0 / 20.0) + 0.5));
  }
}

TEST_F(LevelsCommandTest, DepthOptionGivesThatDepthDirectAndNormalized) {
  struct Case {
    const char* depth;
    const char* bits;
    const char* encoding;
  };
  const Case cases[] = {
      {"24", "24", "Signed Integer PCM"},
      {"32", "32", "Signed Integer PCM"},
      {"float", "32", "Floating Point PCM"},
  };
  // A plain 16-bit run of the same command gives the samples that each deeper run must match to
  // within one 16-bit step.
  const std::string reference = dir.file("reference.wav");
  const std::string direct = "decimate --quiet --input " + q(kExamples + "drums.wav");
  const std::string normalized = "convolve --quiet --input " + q(kExamples + "speech.wav") +
                                 " --impulse " + q(kExamples + "impulse.wav") +
                                 " --length 0.2 --normalize";
  ASSERT_EQ(kex(direct + " --output " + q(reference)), 0);
  const Sound sixteen = readSound(reference);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ASSERT_EQ(kex(direct + " --output " + q(out) + " --depth " + c.depth), 0);
    EXPECT_EQ(soxi("-b", out), c.bits);
    EXPECT_EQ(soxi("-e", out), c.encoding);
    // The same samples as the 16-bit result, to its resolution.
    const Sound deeper = readSound(out);
    ASSERT_EQ(deeper.samples.size(), sixteen.samples.size());
    for (size_t i = 0; i < deeper.samples.size(); ++i)
      ASSERT_NEAR(deeper.samples[i], sixteen.samples[i], 1.0 / 32767) << i;

    // A normalized result at full resolution: the peak at full scale, and
    // levels below 16 bits' steps.
    ASSERT_EQ(kex(normalized + " --output " + q(out) + " --depth " + c.depth), 0);
    EXPECT_EQ(soxi("-b", out), c.bits);
    const Sound result = readSound(out);
    // 1/8388608 is 2^-23, one 24-bit step, so the normalized peak must sit within one step of full
    // scale.
    EXPECT_NEAR(largestMagnitude(result), 1.0f, 1.0 / 8388608);
    bool finerThanSixteenBits = false;
    for (const float v : result.samples) {
      // A sample that is a whole number of 16-bit steps lands within 0.01 of an integer here; one
      // sample off by more shows finer resolution. For example, 0.5 gives 16383.5.
      const double steps = v * 32767.0;
      finerThanSixteenBits = finerThanSixteenBits || std::fabs(steps - std::round(steps)) > 0.01;
    }
    EXPECT_TRUE(finerThanSixteenBits);
  }
}

TEST_F(LevelsCommandTest, ClippedSamplesAreCountedExactlyAndOnlyWhenThereAreAny) {
  const std::string input = dir.file("in.wav");
  // Doubled by --gain1 3.0103 (10^(3.0103/10) = 2): 0.6, -0.6, 0.7 and -0.51
  // go past full scale, 0.49 and -0.5 do not.
  writeSound(input, 1, 44100, 16, {0.1f, 0.6f, -0.6f, 0.49f, -0.51f, 0.7f, -0.5f, 0.0f});
  const std::string run = "decimate --input " + q(input) + " --output " + q(out);
  std::string errors;
  ASSERT_EQ(kex(run + " --gain1 3.0103", &errors), 0);
  // Only the four doubled values past full scale are counted, and that one line is the whole of
  // stderr.
  EXPECT_EQ(errors, "kex: 4 samples clipped\n");
  struct Case {
    std::string options;
    const char* why;
  };
  // Each case must leave stderr empty. The first case has no gain, so nothing clips, and a run
  // without --quiet prints nothing else either.
  const Case silent[] = {
      {"", "nothing past full scale"},
      {" --gain1 3.0103 --quiet", "--quiet"},
      {" --gain1 3.0103 --depth float", "floats hold it"},
      {" --gain1 3.0103 --peak -1", "normalized"},
  };
  for (const Case& c : silent) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(kex(run + c.options, &errors), 0);
    EXPECT_EQ(errors, "");
  }
}

TEST_F(LevelsCommandTest, VerbosePrintsTheLevelsOfEveryOutput) {
  std::string errors;
  ASSERT_EQ(kex("decimate --quiet --verbose --input " + q(kExamples + "drums.wav") + " --output " +
                    q(out),
                &errors),
            0);
  std::smatch match;
  // regex_match must cover all of stderr: exactly one line for the single output, with each level
  // given to one decimal.
  ASSERT_TRUE(std::regex_match(
      errors, match,
      std::regex("kex: " + out + R"(: (-?[0-9]+\.[0-9]) LUFS, (-?[0-9]+\.[0-9]) dBTP\n)")))
      << errors;
  const PeerLevels peer = ffmpegLevels(out);
  // kex's own figures must stay within 0.15 LU and 0.25 dB of ffmpeg's.
  EXPECT_NEAR(std::stod(match[1]), peer.loudness, 0.15);
  EXPECT_NEAR(std::stod(match[2]), peer.truePeak, 0.25);

  const std::string lr = dir.file("lr.wav");
  const std::string io = dir.file("io.wav");
  ASSERT_EQ(kex("extract --quiet -v --input " + q(kExamples + "stereo.wav") + " --lr " + q(lr) +
                    " --io " + q(io),
                &errors),
            0);
  // With two outputs there is one verbose line for each, found by path; -v is accepted as the
  // short form of --verbose.
  EXPECT_NE(errors.find("kex: " + lr + ": "), std::string::npos) << errors;
  EXPECT_NE(errors.find("kex: " + io + ": "), std::string::npos) << errors;
}

TEST_F(LevelsCommandTest, TargetOnSilenceWritesSilence) {
  const std::string input = dir.file("silence.wav");
  // One second of zero samples: no gain can bring silence to a level target, so every target must
  // leave all 44100 stored samples at zero, with nothing on stderr.
  writeSound(input, 1, 44100, 16, std::vector<float>(44100, 0.0f));
  for (const char* target : {"--peak -6", "--true-peak -1", "--loudness -23"}) {
    SCOPED_TRACE(target);
    std::string errors;
    ASSERT_EQ(kex("decimate --input " + q(input) + " --output " + q(out) + " " + target, &errors),
              0)
        << errors;
    EXPECT_EQ(errors, "");
    const std::vector<int16_t> stored = readStored16(out);
    EXPECT_EQ(stored, std::vector<int16_t>(44100, 0));
  }
}

}  // namespace
