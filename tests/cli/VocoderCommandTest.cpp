/*
 * Tests the vocoder subcommand against VocoderEngine run directly. Each set of options is mapped
 * to the VocoderParams it should produce, the engine writes the expected file, and the command's
 * output must match it. Further tests cover --normalize with the Normalizer, usage errors (exit
 * 2), missing file names and run errors (exit 1), refusal to overwrite inputs, and Ctrl-C (exit
 * 130). SetUp writes a short stereo carrier and a quiet mono modulator. files() supplies the
 * shared file options, and defaults() builds the params the command should use with no other
 * options.
 */
#include <cmath>

#include "CommandTesting.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/vocoder/VocoderEngine.h"
#include "framework/Normalizer.h"

namespace {

class VocoderCommandTest : public CommandTest {
 protected:
  VocoderCommandTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    std::vector<float> c(2 * 3000), m(3000);
    for (size_t i = 0; i < c.size(); ++i)
      c[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(1.3f * i);
    for (size_t i = 0; i < m.size(); ++i)
      m[i] = 0.02f * std::cos(0.01f * static_cast<float>(i)) * std::sin(0.2f * i);
    writeSound(carrier, 2, 44100, 16, c);
    writeSound(modulator, 1, 44100, 16, m);
  }

  std::string files() {
    return " --carrier " + q(carrier) + " --modulator " + q(modulator) + " --output " + q(out);
  }
  // These values match the defaults listed in the first case below; each case's lambda then
  // changes only what its options change.
  VocoderParams defaults(const std::string& output) {
    VocoderParams p;
    p.carrier = carrier;
    p.modulator = modulator;
    p.output = output;
    p.temp = dir.file("engine-temp.wav");
    p.overlap = 4;
    p.bands = 512;
    p.window = FunctionTable::kHamming;
    p.vchans = 256;
    p.gain = 0;
    p.normalize = false;
    return p;
  }

  std::string carrier = dir.file("carrier.wav");
  std::string modulator = dir.file("modulator.wav");
};

TEST_F(VocoderCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    std::function<void(VocoderParams&)> set;
  };
  const std::vector<Case> cases = {
      // Defaults: HAMMING, 512 bands, overlap 4, 256 channels, 0 dB, no normalization.
      {"", [](VocoderParams&) {}},
      {"--bands 128 --window von_hann --overlap 3 --channels 16 --gain 5",
       [](VocoderParams& p) {
         p.bands = 128;
         p.window = FunctionTable::kVonHann;
         p.overlap = 3;
         p.vchans = 16;
         p.gain = 5;
       }},
      // More channels than bins below Nyquist: the dialog's limit, bands / 2.
      {"--bands 64 --channels 100",
       [](VocoderParams& p) {
         p.bands = 64;
         // 100 channels exceed the 64 / 2 = 32 bins below Nyquist, so 32 is expected.
         p.vchans = 32;
       }},
      // The default 256 channels exceed 256 / 2 as well.
      {"--bands 256",
       [](VocoderParams& p) {
         p.bands = 256;
         p.vchans = 128;
       }},
      // Whole decibels, truncated toward zero.
      {"--gain 2.9 --channels 7",
       [](VocoderParams& p) {
         // 2.9 truncates to 2, and below -2.9 truncates to -2 rather than -3.
         p.gain = 2;
         p.vchans = 7;
       }},
      {"--gain -2.9 --window KAISER --overlap 1",
       [](VocoderParams& p) {
         p.gain = -2;
         p.window = FunctionTable::kKaiser;
         p.overlap = 1;
       }},
      {"--no-normalize --gain 1", [](VocoderParams& p) { p.gain = 1; }},
  };
  for (const Case& c : cases) {
    VocoderParams p = defaults(expected);
    c.set(p);
    // The temporary engine writes the expected file as it is constructed, then is discarded.
    VocoderEngine(p, silent);
    std::string errorText;
    ASSERT_EQ(kex("vocoder --quiet" + files() + " " + c.arguments, &errorText), 0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    EXPECT_TRUE(recordlessBytes(out) == recordlessBytes(expected)) << c.arguments;
    // Checked inside the loop, so a leftover file fails the option set that left it.
    EXPECT_TRUE(tmpIsEmpty()) << c.arguments;
  }
}

TEST_F(VocoderCommandTest, NormalizeRunsTheNormalizerAndIgnoresTheGain) {
  SilentProgress silent;
  VocoderParams p = defaults(expected);
  p.bands = 64;
  p.vchans = 8;
  p.normalize = true;
  {
    const VocoderEngine engine(p, silent);
    // Normalizer is given the engine's temp path, the expected path, the engine's peak and bit
    // depth; its result is what --normalize must reproduce.
    Normalizer(p.temp, expected, engine.peak, engine.bitsPerSample, silent);
  }
  // One run uses the default temp location and one passes --temp; in both, the temp file must be
  // gone afterwards.
  for (const std::string& temp : {std::string(), dir.file("my-temp.wav")}) {
    const std::string tempOption = temp.empty() ? "" : " --temp " + q(temp);
    std::string errorText;
    ASSERT_EQ(
        kex("vocoder -q" + files() + " --bands 64 --channels 8 --normalize --gain 30" + tempOption,
            &errorText),
        0)
        << errorText;
    EXPECT_TRUE(recordlessBytes(out) == recordlessBytes(expected));
    EXPECT_TRUE(tmpIsEmpty());
    if (!temp.empty()) {
      EXPECT_FALSE(std::filesystem::exists(temp));
    }
  }
  int peak = 0;
  for (int16_t v : readStored16(out)) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // 32767 is the 16-bit maximum; allowing 32766 leaves one step for rounding after normalization.
  EXPECT_GE(peak, 32766);
}

TEST_F(VocoderCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  // Values the command rejects, including the combination of 64 bands with overlap 64 and --temp
  // given without a value. Each must exit 2, name the help command and create no output.
  const std::string cases[] = {
      "--bands 100",  "--bands 4",         "--bands 32768",
      "--overlap 0",  "--overlap -1",      "--bands 64 --overlap 64",
      "--channels 0", "--channels x",      "--gain 120.5",
      "--gain -121",  "--window BARTLETT", "--bogus",
      "--temp",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("vocoder" + files() + " " + arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("Run 'kex vocoder --help' for usage."), std::string::npos)
        << arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
}

TEST_F(VocoderCommandTest, MissingFileNamesGiveTheDialogsTexts) {
  struct Case {
    std::string arguments, text;
  };
  const Case cases[] = {
      {"--modulator " + q(modulator) + " --output " + q(out),
       "Please enter a filename for Carrier."},
      {"--carrier " + q(carrier) + " --output " + q(out), "Please enter a filename for Modulator."},
      {"--carrier " + q(carrier) + " --modulator " + q(modulator),
       "Please enter a filename for Output."},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("vocoder " + c.arguments, &errorText), 2) << c.arguments;
    // The exact text is the "kex vocoder: " prefix, the dialog's message, then the help pointer,
    // each on its own line.
    EXPECT_EQ(errorText, "kex vocoder: " + c.text + "\nRun 'kex vocoder --help' for usage.\n");
  }
}

TEST_F(VocoderCommandTest, RunErrorsPrintTheExactTextAndExitOne) {
  const std::string missing = dir.file("missing.wav");
  const std::string notWav = dir.file("text.wav");
  // A file with a .wav name but plain text content.
  std::ofstream(notWav) << "not a sound";
  std::string errorText;
  EXPECT_EQ(kex("vocoder --carrier " + q(missing) + " --modulator " + q(modulator) + " --output " +
                    q(out),
                &errorText),
            1);
  EXPECT_EQ(errorText, "Failed to open " + missing + " . (No such file or directory)\n");
  EXPECT_EQ(kex("vocoder --carrier " + q(carrier) + " --modulator " + q(missing) + " --output " +
                    q(out) + " --normalize",
                &errorText),
            1);
  EXPECT_EQ(errorText, "Failed to open " + missing + " . (No such file or directory)\n");
  // An output in a nonexistent directory is reported with the same "Failed to open" wording as a
  // missing input.
  EXPECT_EQ(kex("vocoder --carrier " + q(carrier) + " --modulator " + q(modulator) + " --output " +
                    q(dir.file("no/such/dir/out.wav")),
                &errorText),
            1);
  EXPECT_EQ(errorText, "Failed to open " + dir.file("no/such/dir/out.wav") +
                           " . (No such file or directory)\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(VocoderCommandTest, NeverWritesOverAnInput) {
  // Writing through a symlink to the carrier must also be refused, so the check cannot rest on the
  // path text alone.
  std::filesystem::create_symlink(carrier, dir.file("link.wav"));
  const std::string carrierBefore = fileBytes(carrier);
  const std::string modulatorBefore = fileBytes(modulator);
  const std::string both = " --carrier " + q(carrier) + " --modulator " + q(modulator);
  const std::string cases[] = {
      both + " --output " + q(carrier),
      both + " --output " + q(modulator),
      both + " --output " + q(dir.file("link.wav")),
      both + " --output " + q(out) + " --normalize --temp " + q(modulator),
      both + " --output " + q(out) + " --normalize --temp " + q(out),
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("vocoder" + arguments, &errorText), 1) << arguments;
    EXPECT_EQ(errorText.rfind("Refusing to write ", 0), 0u) << errorText;
    EXPECT_EQ(fileBytes(carrier), carrierBefore) << arguments;
    EXPECT_EQ(fileBytes(modulator), modulatorBefore) << arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(VocoderCommandTest, CtrlCStopsWithAValidShorterOutputAndExit130) {
  // Two minutes of stereo: long enough that the run is still going when interrupted.
  const std::string longFile = dir.file("long.wav");
  // 120 seconds at 44100 Hz is 5292000 frames.
  const int64_t inputFrames = 44100LL * 120;
  writeLongSaw(longFile, inputFrames);
  const std::string temp = dir.file("temp.wav");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string watched;
  };
  const Case cases[] = {
      {"direct", {}, out},
      // Interrupted while vocoding: the normalization still finishes the shorter result.
      {"normalized", {"--normalize", "--temp", temp}, temp},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    std::vector<std::string> arguments = {"vocoder", "--carrier",  longFile, "--modulator",
                                          longFile,  "--output",   out,      "--bands",
                                          "64",      "--channels", "8"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // The interrupt is sent once the watched file grows past 1 << 20 = 1048576 bytes. In the
    // normalized case, that file is the temp, so the interrupt arrives during vocoding.
    EXPECT_EQ(exitCode(interruptWhen(arguments, grownPast(c.watched, 1 << 20))), 130) << c.name;
    SoundStream reader(out, kRiffType, 8000);
    const int64_t frames = reader.file->frameCount;
    EXPECT_GT(frames, 0) << c.name;
    EXPECT_LT(frames, inputFrames) << c.name;
    EXPECT_EQ(reader.file->bitsPerSample, 16) << c.name;
    // The sizes were completed: the header accounts for every byte.
    EXPECT_EQ(static_cast<int64_t>(recordlessBytes(out).size()), 80 + 4 * frames) << c.name;
    // The temp is removed in both cases, including after the interrupted normalized run.
    EXPECT_FALSE(std::filesystem::exists(temp)) << c.name;
  }
}

}  // namespace
