/*
 * Checks the phasevocoder command from outside. Its options must drive PhaseVocoderEngine to the
 * same bytes that a direct engine call makes, and one setting must give a known delayed copy of
 * the input. Bad or missing arguments must exit 2 or 1 with exact messages and no output. An
 * interrupt must leave a shorter but readable file and exit status 130. Each test runs the kex
 * binary through kex() and reads the files back from the fixture's directory.
 */
#include "CommandTesting.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/phasevocoder/PhaseVocoderEngine.h"

namespace {

// The stereo input and the out and expected paths come from StereoInputCommandTest; the tests here
// add no state of their own.
class PhaseVocoderCommandTest : public StereoInputCommandTest {};

TEST_F(PhaseVocoderCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    int overlap, bands, window;
    float timeRatio;
  };
  // Each case pairs an argument string with the engine values it should reach. The empty string
  // checks the defaults, and 100.5 checks that a fractional ratio reaches the engine unrounded.
  const Case cases[] = {
      // The dialog's opening values: KAISER, 512 bands, overlap 4, 100 %.
      {"", 4, 512, FunctionTable::kKaiser, 100.0f},
      {"--bands 256 --window hamming --overlap 16 --time-ratio 250", 16, 256,
       FunctionTable::kHamming, 250.0f},
      {"--bands 8 --overlap 7 --time-ratio 100.5", 7, 8, FunctionTable::kKaiser, 100.5f},
  };
  for (const Case& c : cases) {
    // The engine writes the reference file directly with the case's values; the command must then
    // give the same bytes from the arguments alone.
    PhaseVocoderEngine(stereo, expected, c.overlap, c.bands, c.window, c.timeRatio, silent);
    std::string errorText;
    ASSERT_EQ(
        kex("phasevocoder -q --input " + q(stereo) + " --output " + q(out) + " " + c.arguments,
            &errorText),
        0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    // Both files go through recordlessBytes, so the match covers only what that function keeps of
    // each file.
    EXPECT_TRUE(recordlessBytes(out) == recordlessBytes(expected)) << c.arguments;
  }
}

// At 250 % with 64 bands, the output is the input delayed 128 samples (two 64-sample frames),
// padded to a whole number of frames.
TEST_F(PhaseVocoderCommandTest, TwoHundredFiftyPercentDelaysTheLeftChannelByTwoFrames) {
  ASSERT_EQ(kex("phasevocoder -q --input " + q(stereo) + " --output " + q(out) +
                " --bands 64 --window rectangle --overlap 3 --time-ratio 250"),
            0);
  const Sound in = readSound(stereo);
  const Sound sound = readSound(out);
  ASSERT_EQ(sound.channels, 2);
  ASSERT_EQ(sound.frames(), 3008);  // the smallest multiple of 64 above 3000
  // RECTANGLE with overlap 3 has unity gain; one 16-bit step for the rounding.
  for (int64_t t = 0; t < sound.frames(); ++t) {
    // Samples before 128 have no input behind them and must be silent. From there, output t
    // follows input t − 128; for example, output 200 matches input 72.
    const float expected = t >= 128 ? in.at(t - 128, 0) : 0.0f;
    // 1.01 / 32767 is one 16-bit step with a little margin.
    ASSERT_NEAR(sound.at(t, 0), expected, 1.01f / 32767) << t;
    // The right channel must equal the left exactly, not merely within the tolerance.
    ASSERT_EQ(sound.at(t, 1), sound.at(t, 0)) << t;
  }
}

// Every case is a bad value or an unknown option, and each must exit 2, point to --help and create
// no output. Overlap 0 and 257 and bands 12 fail here, while overlap 3, 7, 16 and 63 and bands 8,
// 64 and 256 pass in the other tests.
TEST_F(PhaseVocoderCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  const std::string io = " --input " + q(stereo) + " --output " + q(out);
  const std::string cases[] = {
      "--time-ratio 99.9", "--time-ratio 0", "--time-ratio -100", "--time-ratio abc", "--overlap 0",
      "--overlap 257",     "--bands 12",     "--window SINE",     "--pitch 3",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("phasevocoder" + io + " " + arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("Run 'kex phasevocoder --help' for usage."), std::string::npos)
        << arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
  std::string errorText;
  // One case checks the full text: the option, the value as given, the range 100 to 10000, then
  // the help line.
  kex("phasevocoder" + io + " --time-ratio 50", &errorText);
  EXPECT_EQ(errorText,
            "kex phasevocoder: --time-ratio: value 50 is outside its range (100 to 10000)\n"
            "Run 'kex phasevocoder --help' for usage.\n");
}

// A missing --input or --output name is a usage error (2). A file that cannot be opened, or an
// output that names the input through a "./" path, is a run error (1). No case may leave out
// behind.
TEST_F(PhaseVocoderCommandTest, MissingNamesAndRunErrors) {
  const std::string missing = dir.file("missing.wav");
  struct Case {
    std::string arguments;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"--output " + q(out), 2,
       "kex phasevocoder: Please enter a filename for Input.\nRun 'kex phasevocoder --help' for "
       "usage.\n"},
      {"--input " + q(stereo), 2,
       "kex phasevocoder: Please enter a filename for Output.\nRun 'kex phasevocoder --help' for "
       "usage.\n"},
      {"--input " + q(missing) + " --output " + q(out), 1,
       "Failed to open " + missing + " . (No such file or directory)\n"},
      {"--input " + q(stereo) + " --output " + q(dir.file("./stereo.wav")), 1,
       "Refusing to write " + dir.file("./stereo.wav") + ": it is the same file as " + stereo +
           ".\n"},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("phasevocoder " + c.arguments, &errorText), c.status) << c.arguments;
    EXPECT_EQ(errorText, c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A 120 s input (5,292,000 frames at 44100 Hz) with 64 bands and overlap 63 keeps the run going
// long enough to interrupt it partway.
TEST_F(PhaseVocoderCommandTest, CtrlCStopsWithAValidShorterOutputAndExit130) {
  const std::string longFile = dir.file("long.wav");
  const int64_t inputFrames = 44100LL * 120;
  writeLongSaw(longFile, inputFrames);
  // Small frames with the largest overlap: a spectrum on every sample keeps the run busy.
  const std::vector<std::string> words = {"phasevocoder", "--input", longFile,    "--output", out,
                                          "--bands",      "64",      "--overlap", "63"};
  // interruptWhen interrupts the command once out has grown past 1u << 20 bytes (1 MiB); a status
  // of -1 means the process never started.
  const int status = interruptWhen(words, grownPast(out, 1u << 20));
  ASSERT_NE(status, -1);  // started
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is the usual shell status for a run stopped by SIGINT: 128 + 2.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  SoundStream reader(out, kRiffType, 8000);
  const int64_t frames = reader.file->frameCount;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, inputFrames);
  // The file holds 80 bytes before the data and 4 bytes a frame, so the frame count in its header
  // must match the data written before the stop.
  EXPECT_EQ(static_cast<int64_t>(recordlessBytes(out).size()), 80 + 4 * frames);
}

}  // namespace
