/*
 * Tests the convolve command by running kex as a shell command and checking its results. The
 * fixture gives kex a TMPDIR of its own and writes two 16-bit inputs at 8000 Hz: a 3000-frame
 * stereo input and a 1500-frame mono impulse. The option tests run ConvolveEngine in this process
 * with the same settings and compare its file to kex's. The other tests check exit codes (0 for
 * success, 2 for usage errors, 1 for run errors), exact error text, that no input is overwritten,
 * and that the temp folder is left empty.
 */
#include <cmath>
#include <functional>

#include "CommandTesting.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/convolve/ConvolveEngine.h"

namespace {

class ConvolveCommandTest : public CommandTest {
 protected:
  // With Tmp::Own, kex's TMPDIR names the fixture's tmp folder, so tmpIsEmpty can catch a temp
  // file that kex left behind.
  ConvolveCommandTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    // `a` holds 6000 interleaved samples, which is 3000 stereo frames; `b` is a decaying cosine of
    // 1500 mono frames.
    std::vector<float> a(2 * 3000), b(1500);
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0.6f * std::sin(0.01f * static_cast<float>(i));
    for (size_t i = 0; i < b.size(); ++i)
      b[i] = 0.5f * std::cos(0.3f * static_cast<float>(i)) * std::exp(-0.004f * i);
    writeSound(input, 2, 8000, 16, a);
    writeSound(impulse, 1, 8000, 16, b);
  }

  // The result begins with a space, so it can follow a subcommand directly.
  std::string files() {
    return " --input " + q(input) + " --impulse " + q(impulse) + " --output " + q(out);
  }

  std::string input = dir.file("in.wav");
  std::string impulse = dir.file("ir.wav");
};

TEST_F(ConvolveCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    std::function<void(ConvolveParams&)> set;
  };
  // Each case pairs command-line options with the same settings made directly on ConvolveParams.
  // The empty case checks that kex's defaults match the struct's defaults.
  const std::vector<Case> cases = {
      // Defaults: 1 s, RECTANGLE, fixed, 0 dB, no normalization.
      {"", [](ConvolveParams&) {}},
      {"--length 0.05 --window hamming --gain 6",
       [](ConvolveParams& p) {
         p.impulseSeconds = 0.05f;
         p.windowCode = FunctionTable::kHamming;
         p.value = 6.0f;
       }},
      {"--length 0.02 --moving --scale-impulse --brighten --window KAISER --gain -3.5",
       [](ConvolveParams& p) {
         p.impulseSeconds = 0.02f;
         p.moving = true;
         p.scaleImpulse = true;
         p.brighten = true;
         p.windowCode = FunctionTable::kKaiser;
         p.value = -3.5f;
       }},
      {"--length 0.03 --moving",
       [](ConvolveParams& p) {
         p.impulseSeconds = 0.03f;
         p.moving = true;
       }},
      {"--length 0.03 --normalize --gain 40",  // the gain plays no part in normalizing
       [](ConvolveParams& p) {
         p.impulseSeconds = 0.03f;
         p.normalize = true;
       }},
      {"--length 0.03 --normalize --mix-back --wet 70 --gain 5",
       [](ConvolveParams& p) {
         p.impulseSeconds = 0.03f;
         p.normalize = true;
         p.mixBack = true;
         p.value = 70.0f;
       }},
      {"--length 0.03 --normalize --mix-back",  // the field's default: 0 % wet
       [](ConvolveParams& p) {
         p.impulseSeconds = 0.03f;
         p.normalize = true;
         p.mixBack = true;
         p.value = 0.0f;
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh params, so a setting from one case cannot carry into the next.
    ConvolveParams params;
    params.input = input;
    params.impulse = impulse;
    params.output = expected;
    // The engine is given its own temp path inside the test folder, not in tmp, so its temp file
    // cannot make tmpIsEmpty fail.
    params.temp = dir.file("engine-temp.wav");
    c.set(params);
    // The engine writes `expected` before kex runs, and kex's `out` must then match it.
    ConvolveEngine(params, silent);
    std::string errorText;
    ASSERT_EQ(kex("convolve --quiet" + files() + " " + c.arguments, &errorText), 0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    EXPECT_EQ(recordlessBytes(out), recordlessBytes(expected)) << c.arguments;
    EXPECT_TRUE(tmpIsEmpty()) << c.arguments;
  }
}

// The stereo input through the mono impulse, on one thread and on two: the
// same bytes, fixed or moving, normalized or at a gain, with a level target.
TEST_F(ConvolveCommandTest, OneThreadAndTwoWriteTheSameFile) {
  // Four option sets: a fixed impulse at a gain, a moving impulse, normalizing with mix-back, and
  // normalizing to a peak target.
  const std::string options[] = {
      "--length 0.1 --gain 3",
      "--length 0.01 --moving --scale-impulse --window hamming",
      "--length 0.05 --brighten --normalize --mix-back --wet 60",
      "--length 0.02 --normalize --peak -3",
  };
  for (const std::string& option : options) {
    std::string oneText, twoText;
    ASSERT_EQ(kex("convolve -q" + files() + " " + option + " --threads 1", &oneText), 0) << option;
    const std::string one = fileBytes(out);
    ASSERT_EQ(kex("convolve -q" + files() + " " + option + " --threads 2", &twoText), 0) << option;
    // Both the written bytes and the stderr text must be the same for one thread and for two.
    EXPECT_TRUE(fileBytes(out) == one) << option;
    EXPECT_EQ(twoText, oneText) << option;
    // Convolution adds the impulse's tail, so a correct output has more frames than the 3000 of
    // the input.
    EXPECT_GT(readSound(out).frames(), 3000) << option;
  }
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(ConvolveCommandTest, AGivenTempFileIsUsedAndRemoved) {
  const std::string temp = dir.file("my-temp.wav");
  ASSERT_EQ(kex("convolve -q" + files() + " --length 0.01 --normalize --temp " + q(temp)), 0);
  EXPECT_FALSE(std::filesystem::exists(temp));
  const Sound sound = readSound(out);
  EXPECT_EQ(sound.bits, 16);
  EXPECT_EQ(sound.channels, 2);
  // 0.01 s at 8000 Hz is an 80-frame impulse. Convolving 3000 frames with 80 gives 3000 + 80 − 1 =
  // 3079 frames.
  EXPECT_EQ(sound.frames(), 3000 + 80 - 1);
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(ConvolveCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  struct Case {
    std::string arguments, text;
  };
  // Lengths at or below the lower limit get the dialog text; other bad values only need to name
  // the option. --mix-back requires --normalize, and --wet requires --mix-back.
  const Case cases[] = {
      {"--length 0.0029", "Please enter a value above .0029025 for impulse length."},
      {"--length 0", "Please enter a value above .0029025 for impulse length."},
      {"--length -1", "--length"},
      {"--length 240.001", "--length"},
      {"--length abc", "--length"},
      {"--window SINE", "--window"},
      {"--window bartlett", "--window"},
      {"--gain 120.5", "--gain"},
      {"--mix-back", "--normalize"},
      {"--normalize --wet 50", "--mix-back"},
      {"--normalize --mix-back --wet -121", "--wet"},
      {"--bogus", "--bogus"},
  };
  for (const Case& c : cases) {
    std::string errorText;
    // Every usage error exits 2, names the bad option or the reason, points to --help, and creates
    // no output.
    EXPECT_EQ(kex("convolve" + files() + " " + c.arguments, &errorText), 2) << c.arguments;
    EXPECT_NE(errorText.find(c.text), std::string::npos) << c.arguments << ": " << errorText;
    EXPECT_NE(errorText.find("--help"), std::string::npos) << c.arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
  }
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(ConvolveCommandTest, MissingFileNamesGiveTheDialogsTexts) {
  struct Case {
    std::string arguments, text;
  };
  // Each case leaves out one of the three file names.
  const Case cases[] = {
      {"--impulse " + q(impulse) + " --output " + q(out), "Please enter a filename for Input."},
      {"--input " + q(input) + " --output " + q(out), "Please enter a filename for Impulse."},
      {"--input " + q(input) + " --impulse " + q(impulse), "Please enter a filename for Output."},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("convolve " + c.arguments, &errorText), 2) << c.arguments;
    EXPECT_NE(errorText.find(c.text), std::string::npos) << errorText;
  }
}

TEST_F(ConvolveCommandTest, ImpulseLengthLimitsAreTheDialogs) {
  // 0.003 s passes the lower limit; 30 s passes quietly; above 30 s a warning, and the run goes on.
  struct Case {
    std::string length;
    bool warns;
  };
  // Both lower boundary values pass. Only a length above 30 s gets the warning.
  const Case cases[] = {{"0.003", false}, {"0.0029025", false}, {"30", false}, {"30.5", true}};
  for (const Case& c : cases) {
    std::string errorText;
    ASSERT_EQ(kex("convolve -q" + files() + " --length " + c.length, &errorText), 0)
        << c.length << ": " << errorText;
    // The warning prints the length with six decimal places, so 30.5 appears as 30.500000.
    const std::string warning =
        "Setting the impulse to 30.500000 uses a large amount of memory and could cause system "
        "stability problems.\n";
    // stderr holds exactly the warning or nothing at all, and the exit code is 0 either way.
    EXPECT_EQ(errorText, c.warns ? warning : "") << c.length;
    EXPECT_GT(readSound(out).frames(), 3000) << c.length;
  }
}

TEST_F(ConvolveCommandTest, RunErrorsPrintTheExactTextAndExitOne) {
  const std::string missing = dir.file("missing.wav");
  // A missing input, then a missing impulse together with --normalize. Both must exit 1 with the
  // same text naming the missing file.
  const std::string cases[] = {
      " --input " + q(missing) + " --impulse " + q(impulse) + " --output " + q(out),
      " --input " + q(input) + " --impulse " + q(missing) + " --output " + q(out) + " --normalize",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("convolve" + arguments, &errorText), 1) << arguments;
    EXPECT_EQ(errorText, "Failed to open " + missing + " . (No such file or directory)\n")
        << arguments;
  }
  // A low rate makes the shortest accepted length less than two frames.
  writeSound(dir.file("low.wav"), 1, 100, 16, std::vector<float>(50, 0.1f));
  std::string errorText;
  // This failure is found during the run, so it exits 1 rather than 2.
  EXPECT_EQ(kex("convolve --input " + q(dir.file("low.wav")) + " --impulse " + q(impulse) +
                    " --output " + q(out) + " --length 0.01",
                &errorText),
            1);
  // The impulse would be converted to the input's rate, and the run says so first.
  EXPECT_EQ(errorText, "kex: converting " + impulse +
                           " from 8000 Hz to 100 Hz\n"
                           "An impulse of 0.01 seconds is shorter than 2 frames at 100 Hz.\n");
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(ConvolveCommandTest, NeverWritesOverAnInputOrTheOutput) {
  // The link reaches the impulse by another name, so an output through it would overwrite the
  // impulse.
  std::filesystem::create_symlink(impulse, dir.file("link.wav"));
  const std::string inputBefore = fileBytes(input);
  const std::string impulseBefore = fileBytes(impulse);
  const std::string io = " --input " + q(input) + " --impulse " + q(impulse);
  // Each case names an input, the link, or the output itself as the output or the temp file. Each
  // must be refused with exit 1, and both inputs must stay byte for byte the same.
  const std::string cases[] = {
      io + " --output " + q(input),
      io + " --output " + q(impulse),
      io + " --output " + q(dir.file("link.wav")),
      io + " --output " + q(out) + " --normalize --temp " + q(input),
      io + " --output " + q(out) + " --normalize --temp " + q(impulse),
      io + " --output " + q(out) + " --normalize --temp " + q(out),
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("convolve" + arguments, &errorText), 1) << arguments;
    EXPECT_EQ(errorText.rfind("Refusing to write ", 0), 0u) << errorText;
    EXPECT_EQ(fileBytes(input), inputBefore) << arguments;
    EXPECT_EQ(fileBytes(impulse), impulseBefore) << arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(ConvolveCommandTest, CtrlCStopsWithAValidShorterOutputAndExit130) {
  // Ten minutes of stereo: long enough that the run is still going when interrupted.
  const std::string longFile = dir.file("long.wav");
  // 44100 × 600 = 26,460,000 frames.
  const int64_t inputFrames = 44100LL * 600;
  writeLongSaw(longFile, inputFrames);
  const std::string temp = dir.file("watched-temp.wav");
  struct Case {
    std::vector<std::string> arguments;
    std::string watched;
  };
  const Case cases[] = {
      {{"convolve", "--input", longFile, "--impulse", impulse, "--output", out, "--length", "0.05"},
       out},
      // Interrupted while writing the temp file: what was computed is still normalized.
      {{"convolve", "--input", longFile, "--impulse", impulse, "--output", out, "--length", "0.05",
        "--normalize", "--temp", temp},
       temp},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    // The signal goes once the watched file, or the part file written in its place, passes 1 MiB,
    // checking at most 50000 times at 0.2 ms apart (10 s). Exit 130 means 128 + SIGINT (2).
    EXPECT_EQ(exitCode(interruptWhen(c.arguments, grownPast(c.watched, 1 << 20), 50000)), 130)
        << c.watched;
    SoundStream reader(out, kRiffType, 8000);
    const int64_t frames = reader.file->frameCount;
    EXPECT_GT(frames, 0) << c.watched;
    EXPECT_LT(frames, inputFrames) << c.watched;
    EXPECT_EQ(reader.file->bitsPerSample, 16);
    // The sizes were completed: the header accounts for every byte.
    EXPECT_EQ(static_cast<int64_t>(recordlessBytes(out).size()), 80 + 4 * frames);
    // Even an interrupted run removes the temp file it was given.
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
}

}  // namespace
