/*
 * Tests the ringmod and decimate commands by running kex as a shell command in a fixture with its
 * own TMPDIR. The fixture writes a 3000-frame stereo input and a 3000-frame mono input, both
 * 16-bit at 44100 Hz. The option tests write the expected file by calling RingModulateEngine,
 * Normalizer or DecimateEngine in this process, then compare kex's output with it. The other tests
 * check exit codes, exact error text, refusals to overwrite an input, removal of temp files, and
 * that an interrupted run exits 130 and leaves a valid, shorter file.
 */
#include <cmath>
#include <functional>

#include "CommandTesting.h"
#include "ScriptedProgress.h"
#include "WavBuilder.h"
#include "effects/decimate/DecimateEngine.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "framework/Normalizer.h"

namespace {

class EffectCommandTest : public CommandTest {
 protected:
  EffectCommandTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    // `a` holds 6000 interleaved samples, which is 3000 stereo frames; `b` holds 3000 mono frames.
    std::vector<float> a(2 * 3000), b(3000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0.6f * std::sin(0.01f * static_cast<float>(i));
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0.5f * std::cos(0.003f * static_cast<float>(i));
    writeSound(stereo, 2, 44100, 16, a);
    writeSound(mono, 1, 44100, 16, b);
  }

  std::string stereo = dir.file("stereo.wav");
  std::string mono = dir.file("mono.wav");
};

TEST_F(EffectCommandTest, RingModulateOptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    std::function<void(const std::string&)> engine;
  };
  const std::string temp = dir.file("engine-temp.wav");
  // Each lambda writes to the path it is given what the options should produce; the overload used
  // follows from the arguments. With no --frequency, oscillator mode uses 440 Hz. The engine takes
  // sawtooth as 3 and SQUARE as 2, and mode and waveform names are accepted in either case.
  const std::vector<Case> cases = {
      {"--input2 " + q(mono) + " --no-normalize --gain 3",
       [&](const std::string& o) { RingModulateEngine(stereo, mono, o, 3.0f, false, silent); }},
      {"--mode OSCILLATOR --frequency 1234.5 --waveform sawtooth --no-normalize",
       [&](const std::string& o) {
         RingModulateEngine(stereo, o, 1234.5f, 3, 0.0f, false, silent);
       }},
      {"--mode offset --offset 7 --gain -2 --no-normalize",
       [&](const std::string& o) { RingModulateEngine(stereo, o, 7, -2.0f, false, silent); }},
      {"--mode oscillator --waveform SQUARE --gain 40",  // normalizing ignores the gain
       [&](const std::string& o) {
         // When normalizing, the engine writes to temp, and Normalizer then rescales from the
         // engine's peak to its input depth. The gain of 40 is never used.
         const RingModulateEngine engine(stereo, temp, 440.0f, 2, 0.0f, true, silent);
         Normalizer(temp, o, engine.peak, engine.inputBits, silent);
       }},
  };
  for (const Case& c : cases) {
    // `expected` is rewritten for every case before kex runs.
    c.engine(expected);
    std::string errorText;
    ASSERT_EQ(
        kex("ringmod --quiet --input1 " + q(stereo) + " --output " + q(out) + " " + c.arguments,
            &errorText),
        0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    EXPECT_EQ(recordlessBytes(out), recordlessBytes(expected)) << c.arguments;
    EXPECT_TRUE(tmpIsEmpty()) << c.arguments;
  }
}

// The mono file is the first input here, so the output takes its 16-bit depth, while its channel
// count comes out as 2.
TEST_F(EffectCommandTest, RingModulateNormalizesByDefaultAtTheFirstInputsDepth) {
  ASSERT_EQ(
      kex("ringmod -q --input1 " + q(mono) + " --input2 " + q(stereo) + " --output " + q(out)), 0);
  const Sound sound = readSound(out);
  EXPECT_EQ(sound.bits, 16);
  EXPECT_EQ(sound.channels, 2);
  int peak = 0;
  for (int16_t v : readStored16(out)) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // A peak of at least 32766 shows that the default normalizing brought the output to nearly full
  // scale.
  EXPECT_GE(peak, 32766);
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EffectCommandTest, DecimateOptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    DecimateParams params;
  };
  // Builds a DecimateParams from its defaults and applies `set` to it.
  auto with = [](auto&& set) {
    DecimateParams p;
    set(p);
    return p;
  };
  const std::vector<Case> cases = {
      {"", DecimateParams{}},
      {"--bits 6 --justify NEGATIVE --gain1 2.5", with([](DecimateParams& p) {
         p.bitReduction = true;
         p.nBits = 6;
         p.justify = true;
         p.justifyMode = kJustifyNegative;
         p.gain1 = 2.5f;
       })},
      {"--pre-filter hpf --pre-cutoff 300 --downsample 8000 --post-filter lpf --post-cutoff 3000 "
       "--gain2 -1",
       with([](DecimateParams& p) {
         p.filter1 = true;
         p.filterMode1 = 0;
         p.filterCutoff1 = 300;
         p.downsample = true;
         p.targetSR = 8000;
         p.filter2 = true;
         p.filterMode2 = 1;
         p.filterCutoff2 = 3000;
         p.gain2 = -1;
       })},
      {"--post-filter LPF", with([](DecimateParams& p) {
         p.filter2 = true;
         p.filterMode2 = 1;
         p.filterCutoff2 = 22050;
       })},
  };
  // Each case is taken by copy, so that its file names can be filled in.
  for (Case c : cases) {
    c.params.input = stereo;
    c.params.output = expected;
    DecimateEngine(c.params, silent);
    std::string errorText;
    ASSERT_EQ(kex("decimate -q --input " + q(stereo) + " --output " + q(out) + " " + c.arguments,
                  &errorText),
              0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(recordlessBytes(out), recordlessBytes(expected)) << c.arguments;
  }
}

TEST_F(EffectCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  const std::string io = " --input1 " + q(stereo) + " --input2 " + q(mono) + " --output " + q(out);
  const std::string dio = " --input " + q(stereo) + " --output " + q(out);
  // Out-of-range, zero, misspelled or unknown values, and a --pre-cutoff given without a
  // --pre-filter.
  const std::string cases[] = {
      "ringmod" + io + " --frequency 0",
      "ringmod" + io + " --mode oscillator --frequency 22050.5",
      "ringmod" + io + " --frequency abc",
      "ringmod" + io + " --offset 0",
      "ringmod" + io + " --waveform TRIANGLE",
      "ringmod" + io + " --mode both",
      "ringmod" + io + " --bogus",
      "decimate" + dio + " --bits 33",
      "decimate" + dio + " --bits 0",
      "decimate" + dio + " --gain1 121",
      "decimate" + dio + " --justify up",
      "decimate" + dio + " --downsample 0",
      "decimate" + dio + " --downsample -44100",
      "decimate" + dio + " --pre-cutoff 1000",
      "decimate" + dio + " --post-filter bandpass",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex(arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("--help"), std::string::npos) << arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
}

// The engine's own text, given before the run with the pointer to --help.
TEST_F(EffectCommandTest, DecimateRefusesARateNotAboveZeroWithTheEnginesText) {
  // "-0" must also be refused, not read as zero.
  for (const char* rate : {"0", "-44100", "-0"}) {
    std::string errorText;
    EXPECT_EQ(kex("decimate --input " + q(stereo) + " --output " + q(out) + " --downsample " + rate,
                  &errorText),
              2)
        << rate;
    // Exactly two lines: the engine's own text, then the pointer to help.
    EXPECT_EQ(errorText,
              "kex decimate: The downsample rate must be a number above 0.\n"
              "Run 'kex decimate --help' for usage.\n")
        << rate;
    EXPECT_FALSE(std::filesystem::exists(out)) << rate;
  }
}

TEST_F(EffectCommandTest, MissingFileNamesGiveTheDialogsTexts) {
  struct Case {
    std::string arguments, text;
  };
  // Offset mode needs no second input, so here the missing name reported is the output's.
  const Case cases[] = {
      {"ringmod --output " + q(out), "Please enter a filename for Input 1."},
      {"ringmod --input1 " + q(mono) + " --output " + q(out),
       "Please enter a filename for Input 2."},
      {"ringmod --input1 " + q(mono) + " --mode offset", "Please enter a filename for Output."},
      {"decimate --output " + q(out), "Please enter a filename for Input."},
      {"decimate --input " + q(mono), "Please enter a filename for Output."},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex(c.arguments, &errorText), 2) << c.arguments;
    EXPECT_NE(errorText.find(c.text), std::string::npos) << errorText;
  }
}

TEST_F(EffectCommandTest, RunErrorsPrintTheExactTextAndExitOne) {
  const std::string missing = dir.file("missing.wav");
  std::string errorText;
  // A missing input of either command exits 1 with the same one-line text.
  EXPECT_EQ(kex("decimate --input " + q(missing) + " --output " + q(out), &errorText), 1);
  EXPECT_EQ(errorText, "Failed to open " + missing + " . (No such file or directory)\n");
  EXPECT_EQ(kex("ringmod --input1 " + q(mono) + " --input2 " + q(missing) + " --output " + q(out),
                &errorText),
            1);
  EXPECT_EQ(errorText, "Failed to open " + missing + " . (No such file or directory)\n");
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EffectCommandTest, NeverWritesOverAnInput) {
  // The link and the sub/.. path both reach stereo.wav by another name.
  std::filesystem::create_symlink(stereo, dir.file("link.wav"));
  std::filesystem::create_directory(dir.file("sub"));
  const std::string stereoBefore = fileBytes(stereo);
  const std::string monoBefore = fileBytes(mono);
  // These cover an output that names an input directly, through `..`, or through the link, and
  // temp files that name the second input or the output.
  const std::string cases[] = {
      "decimate --input " + q(stereo) + " --output " + q(stereo),
      "decimate --input " + q(stereo) + " --output " + q(dir.file("sub/../stereo.wav")),
      "decimate --input " + q(stereo) + " --output " + q(dir.file("link.wav")),
      "ringmod --input1 " + q(stereo) + " --input2 " + q(mono) + " --output " + q(mono),
      "ringmod --input1 " + q(stereo) + " --input2 " + q(mono) + " --output " + q(out) +
          " --temp " + q(mono),
      "ringmod --input1 " + q(stereo) + " --mode offset --output " + q(out) + " --temp " + q(out),
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex(arguments, &errorText), 1) << arguments;
    EXPECT_EQ(errorText.rfind("Refusing to write ", 0), 0u) << errorText;
    EXPECT_EQ(fileBytes(stereo), stereoBefore) << arguments;
    EXPECT_EQ(fileBytes(mono), monoBefore) << arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EffectCommandTest, AGivenTempFileIsRemovedAfterTheRun) {
  const std::string temp = dir.file("my-temp.wav");
  ASSERT_EQ(kex("ringmod -q --input1 " + q(stereo) + " --mode offset --output " + q(out) +
                " --temp " + q(temp)),
            0);
  EXPECT_FALSE(std::filesystem::exists(temp));
  // The test fixes the offset mode's output at 2999 frames for this 3000-frame input.
  EXPECT_EQ(readSound(out).frames(), 2999);
}

TEST_F(EffectCommandTest, CtrlCStopsWithAValidShorterOutputAndExit130) {
  // Ten minutes of stereo: long enough that the run is still going when interrupted.
  const std::string longFile = dir.file("long.wav");
  // 44100 × 600 = 26,460,000 frames.
  const int64_t inputFrames = 44100LL * 600;
  writeLongSaw(longFile, inputFrames);
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {{"decimate", "--input", longFile, "--output", out, "--bits", "8", "--downsample", "22050"}},
      {{"ringmod", "--input1", longFile, "--output", out, "--mode", "oscillator",
        "--no-normalize"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    // This uses the default of 100000 checks at 0.2 ms apart (up to 20 s). No tmp is passed, so
    // this kex inherits the test process's own TMPDIR.
    EXPECT_EQ(exitCode(interruptWhen(c.arguments, grownPast(out, 1 << 20))), 130) << c.arguments[0];
    SoundStream reader(out, kRiffType, 8000);
    const int64_t frames = reader.file->frameCount;
    EXPECT_GT(frames, 0) << c.arguments[0];
    EXPECT_LT(frames, inputFrames) << c.arguments[0];
    // The sizes were completed: the header accounts for every byte.
    EXPECT_EQ(static_cast<int64_t>(recordlessBytes(out).size()), 80 + 4 * frames);
  }
}

}  // namespace
