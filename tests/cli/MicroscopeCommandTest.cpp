/*
 * Checks kex microscope against SpectralMicroscopeEngine run directly: each option set must give
 * the same sound that the engine writes for matching arguments. The other tests cover refused
 * options, missing names and run errors with their exit statuses and exact messages, and an
 * interrupted run that must still leave a readable, shorter output. The paths stereo, out,
 * expected and dir come from StereoInputCommandTest.
 */
#include "CommandTesting.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"

namespace {

class MicroscopeCommandTest : public StereoInputCommandTest {};

TEST_F(MicroscopeCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    int overlap, bands, window;
    float upper, lower;
  };
  const Case cases[] = {
      // Defaults: HAMMING, 512 bands, overlap 4, band 0 ... 0 Hz.
      {"", 4, 512, FunctionTable::kHamming, 0.0f, 0.0f},
      {"--bands 64 --window blackman_harris --overlap 1", 1, 64, FunctionTable::kBlackmanHarris,
       0.0f, 0.0f},
      // Typed overlaps need not be powers of two; the band only reaches the engine.
      {"--bands 2048 --overlap 5 --lower 100.5 --upper 48000 --window RECTANGLE", 5, 2048,
       FunctionTable::kRectangle, 48000.0f, 100.5f},
  };
  for (const Case& c : cases) {
    // The engine is given upper before lower, and it writes the reference into expected from the
    // same stereo input.
    SpectralMicroscopeEngine(stereo, expected, c.overlap, c.bands, c.window, c.upper, c.lower,
                             silent);
    std::string errorText;
    ASSERT_EQ(kex("microscope -q --input " + q(stereo) + " --output " + q(out) + " " + c.arguments,
                  &errorText),
              0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    // Both files are compared through recordlessBytes rather than their full bytes.
    EXPECT_TRUE(recordlessBytes(out) == recordlessBytes(expected)) << c.arguments;
  }
}

TEST_F(MicroscopeCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  const std::string io = " --input " + q(stereo) + " --output " + q(out);
  // Each option here is refused: the run must exit 2, point to the microscope help and create no
  // output.
  const std::string cases[] = {
      "--bands 1000",  "--bands 4",   "--overlap 0",        "--lower -1",
      "--upper 48001", "--lower 1e9", "--window TRIANGLES", "--smearing 10",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("microscope" + io + " " + arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("Run 'kex microscope --help' for usage."), std::string::npos)
        << arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
}

TEST_F(MicroscopeCommandTest, MissingNamesAndRunErrors) {
  const std::string missing = dir.file("missing.wav");
  struct Case {
    std::string arguments;
    int status;
    std::string text;
  };
  // A missing input or output name is a usage error, with status 2 and the help pointer. An input
  // that cannot be opened, or an output that is the input itself, fails the run with status 1 and
  // no help line.
  const Case cases[] = {
      {"--output " + q(out), 2,
       "kex microscope: Please enter a filename for Input.\nRun 'kex microscope --help' for "
       "usage.\n"},
      {"--input " + q(stereo), 2,
       "kex microscope: Please enter a filename for Output.\nRun 'kex microscope --help' for "
       "usage.\n"},
      {"--input " + q(missing) + " --output " + q(out), 1,
       "Failed to open " + missing + " . (No such file or directory)\n"},
      {"--input " + q(stereo) + " --output " + q(stereo), 1,
       "Refusing to write " + stereo + ": it is the same file as " + stereo + ".\n"},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("microscope " + c.arguments, &errorText), c.status) << c.arguments;
    EXPECT_EQ(errorText, c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(MicroscopeCommandTest, CtrlCStopsWithAValidShorterOutputAndExit130) {
  const std::string longFile = dir.file("long.wav");
  // Two minutes at 44100 Hz is long enough that the run is still writing when the output passes 1
  // MiB and the interrupt is sent.
  const int64_t inputFrames = 44100LL * 120;
  writeLongSaw(longFile, inputFrames);
  const std::vector<std::string> words = {"microscope", "--input", longFile, "--output",
                                          out,          "--bands", "64"};
  const int status = interruptWhen(words, grownPast(out, 1u << 20));
  ASSERT_NE(status, -1);  // started
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 plus SIGINT's number, 2, and is the exit code expected from a run stopped by
  // Ctrl-C.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  SoundStream reader(out, kRiffType, 8000);
  const int64_t frames = reader.file->frameCount;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, inputFrames);
  // Beyond 4 bytes per stereo 16-bit frame there must be exactly 80 bytes, so every frame the
  // header reports is present in full.
  EXPECT_EQ(static_cast<int64_t>(recordlessBytes(out).size()), 80 + 4 * frames);
}

}  // namespace
