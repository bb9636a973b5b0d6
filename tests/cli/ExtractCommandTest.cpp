/*
 * Runs the kex `extract` command, which reads a stereo input and writes two outputs named by --lr
 * and --io, and compares them byte for byte with FreqExtractorEngine run directly with the params
 * each option should set. The fixture writes a short stereo input and a mono file, and the mono
 * file also serves as a profile. Further tests check that usage errors exit 2, that missing names
 * and dialog checks give exact texts in a fixed order, and that open failures exit 1. They also
 * check that no output overwrites an input, a profile or the other output, and that Ctrl-C leaves
 * both outputs as finished WAVs of equal, shortened length.
 */
#include <cmath>
#include <cstring>
#include <functional>

#include "CommandTesting.h"
#include "WavBuilder.h"
#include "dsp/FunctionTable.h"
#include "effects/freqextractor/FreqExtractorEngine.h"

namespace {

// A stereo 16-bit file of `seconds` at 44.1 kHz; the channels share part of their content.
void writeLongStereo(const std::string& path, int seconds) {
  SoundStream writer(path, kRiffType, 2, 44100, 16, 8192);
  float frame[2];
  for (int64_t i = 0; i < 44100LL * seconds; ++i) {
    // The same ramp appears in both channels, while a second ramp with a period of 151 samples is
    // added on the left and subtracted on the right.
    const float shared = 0.4f * static_cast<float>((i % 200) - 100) / 100.0f;
    const float own = 0.2f * static_cast<float>((i % 151) - 75) / 75.0f;
    frame[0] = shared + own;
    frame[1] = shared - own;
    writer.WriteFrame(&frame[0], &frame[1]);
  }
  writer.Close();
}

// Copies four bytes into a uint32_t in host byte order, which reads WAV's little-endian size
// fields correctly on little-endian hosts.
uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A finished 16-bit stereo WAV as KEX writes it: the RIFF and data sizes
// account for every byte. Returns its frames.
int64_t finishedFrames(const std::string& path) {
  // The record before the data is left out: the layout below is the one without it.
  const std::string bytes = recordlessBytes(path);
  EXPECT_GE(bytes.size(), 80u) << path;
  // A file shorter than the 80-byte header has already failed the check above. Returning -1 makes
  // the caller's frame checks fail too.
  if (bytes.size() < 80) return -1;
  // The RIFF size at offset 4 excludes the first 8 bytes, and the data size at offset 76 excludes
  // the 80-byte header. For example, 1000 frames give 4080 bytes, with sizes 4072 and 4000.
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << path;
  EXPECT_EQ(le32(bytes, 76), bytes.size() - 80) << path;
  // Each 16-bit stereo frame takes 4 bytes.
  return static_cast<int64_t>(bytes.size() - 80) / 4;
}

class ExtractCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    std::vector<float> a(2 * 3000), b(2000);
    // Even indices hold the left channel and odd indices the right. Both use the same i, so they
    // share the phase of shared and own.
    for (size_t i = 0; i < a.size(); i += 2) {
      const float shared = 0.3f * std::sin(0.01f * static_cast<float>(i));
      const float own = 0.1f * std::sin(0.9f * static_cast<float>(i));
      a[i] = shared + own;
      a[i + 1] = shared - own;
    }
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0.2f * std::cos(0.3f * static_cast<float>(i));
    writeSound(stereo, 2, 44100, 16, a);
    writeSound(mono, 1, 44100, 16, b);
  }

  std::string files() { return " --input " + q(stereo) + " --lr " + q(lr) + " --io " + q(io); }
  bool noOutputs() { return !std::filesystem::exists(lr) && !std::filesystem::exists(io); }

  std::string stereo = dir.file("stereo.wav");
  std::string mono = dir.file("mono.wav");
  std::string lr = dir.file("lr.wav");
  std::string io = dir.file("io.wav");
};

// Both outputs are byte for byte what the engine writes with the same values.
TEST_F(ExtractCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    std::function<void(FreqExtractorParams&)> set;
  };
  // Unlike eqmatch there is no normalize step, so the engine's files are the whole expected
  // result.
  const Case cases[] = {
      {"",
       [](FreqExtractorParams& p) {
         // The settings' defaults, written out.
         p.overlap = 4;
         p.frameSize = 512;
         p.windowCode = FunctionTable::kHamming;
         // The default of -240 is also the lowest accepted threshold; -240.5 is refused below.
         p.IThresh = p.ITThresh = p.OThresh = p.OTThresh = p.LRThresh = -240.0f;
         p.DoInPhase = p.DoOutPhase = true;
         p.UseI = p.UseO = p.IExclude = p.OExclude = false;
         p.ISmear = p.OSmear = 0.0f;
       }},
      {"--bands 256 --window von_hann --overlap 3 --lr-threshold -70.5 --in-threshold -80 "
       "--out-threshold -239.9",
       [](FreqExtractorParams& p) {
         p.frameSize = 256;
         p.windowCode = FunctionTable::kVonHann;
         p.overlap = 3;
         p.LRThresh = -70.5f;
         p.IThresh = -80.0f;
         p.OThresh = -239.9f;
       }},
      {"--no-in-phase --in-profile MONO --in-invert --in-smear 40 --in-trigger -30",
       [&](FreqExtractorParams& p) {
         p.DoInPhase = false;
         p.UseI = true;
         p.inProfilePath = mono;
         p.IExclude = true;
         p.ISmear = 40.0f;
         p.ITThresh = -30.0f;
       }},
      {"--no-out-phase --out-profile MONO --out-smear 12.5 --out-trigger -45 --in-profile STEREO",
       [&](FreqExtractorParams& p) {
         p.DoOutPhase = false;
         p.UseO = true;
         p.outProfilePath = mono;
         p.OSmear = 12.5f;
         p.OTThresh = -45.0f;
         p.UseI = true;
         p.inProfilePath = stereo;
       }},
      {"--out-profile MONO --out-invert --bands 64 --overlap 1 --window TRIANGLE",
       [&](FreqExtractorParams& p) {
         p.UseO = true;
         p.outProfilePath = mono;
         p.OExclude = true;
         p.frameSize = 64;
         p.overlap = 1;
         p.windowCode = FunctionTable::kTriangle;
       }},
  };
  for (const Case& c : cases) {
    FreqExtractorParams params;
    params.inputPath = stereo;
    params.lrPath = dir.file("expected-lr.wav");
    params.ioPath = dir.file("expected-io.wav");
    c.set(params);
    // The engine is constructed as a temporary and writes the expected files before the command
    // runs.
    FreqExtractorEngine(params, silent);
    std::string arguments = c.arguments;
    // The MONO and STEREO placeholders in the option text are replaced with the quoted paths,
    // repeating until no occurrence is left.
    for (auto [name, path] : {std::pair{"MONO", mono}, std::pair{"STEREO", stereo}}) {
      for (size_t at; (at = arguments.find(name)) != std::string::npos;)
        arguments.replace(at, std::strlen(name), q(path));
    }
    std::string errorText;
    ASSERT_EQ(kex("extract -q" + files() + " " + arguments, &errorText), 0)
        << arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << arguments;
    // The command's outputs are read without the record before the data, while the engine's files
    // are compared whole.
    EXPECT_TRUE(recordlessBytes(lr) == fileBytes(params.lrPath)) << "bytes differ: " << arguments;
    EXPECT_TRUE(recordlessBytes(io) == fileBytes(params.ioPath)) << "bytes differ: " << arguments;
  }
}

TEST_F(ExtractCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  // Profile-only options such as --in-invert, --out-smear and --in-trigger are refused without a
  // profile. --in-phase is refused, whereas --no-in-phase is accepted elsewhere.
  const std::string cases[] = {
      "--bands 1000",
      "--overlap 0",
      "--window bartlett",
      "--lr-threshold 0.5",
      "--in-threshold -240.5",
      "--out-threshold abc",
      "--in-profile " + q(mono) + " --in-smear 100.5",
      "--out-profile " + q(mono) + " --out-trigger 1",
      "--in-invert",  // only with a profile
      "--out-smear 10",
      "--in-trigger -20",
      "--in-phase",
      "--bogus",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("extract" + files() + " " + arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("--help"), std::string::npos) << arguments << ": " << errorText;
    EXPECT_TRUE(noOutputs()) << arguments;
  }
}

TEST_F(ExtractCommandTest, DialogChecksInTheDialogsOrder) {
  struct Case {
    std::string arguments, text;
  };
  const std::string out = " --lr " + q(lr) + " --io " + q(io);
  const Case cases[] = {
      {"--no-in-phase --no-out-phase", "Please enter a filename for Input."},
      {"--input " + q(stereo) + " --io " + q(io), "Please enter a filename for L/R."},
      {"--input " + q(stereo) + " --lr " + q(lr), "Please enter a filename for I/O."},
      {"--input " + q(stereo) + out + " --in-profile " + q(mono) + " --no-in-phase --no-out-phase",
       "No extracting to perform.  Select if you want to extract in-phase and/or out-of-phase "
       "then try again."},
      // A profile is named whenever it is given: an empty name is refused first.
      {"--input " + q(stereo) + out + " --in-profile '' --no-in-phase --no-out-phase",
       "--in-profile: the value is empty"},
      {"--input " + q(stereo) + out + " --out-profile ''", "--out-profile: the value is empty"},
      {"--input " + q(stereo) + out + " --no-in-phase --no-out-phase",
       "No extracting to perform.  Select if you want to extract in-phase and/or out-of-phase "
       "then try again."},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("extract " + c.arguments, &errorText), 2) << c.arguments;
    EXPECT_EQ(errorText, "kex extract: " + c.text + "\nRun 'kex extract --help' for usage.\n")
        << c.arguments;
    EXPECT_TRUE(noOutputs()) << c.arguments;
  }
}

TEST_F(ExtractCommandTest, RunErrorsPrintTheExactTextAndExitOne) {
  const std::string missing = dir.file("missing.wav");
  struct Case {
    std::string arguments, text;
  };
  const std::string out = " --lr " + q(lr) + " --io " + q(io);
  // A mono input fails the stereo check. A missing input or profile fails when it is opened, and
  // none of them leaves an output behind.
  const Case cases[] = {
      {"--input " + q(mono) + out, "Input file must be stereo.\n"},
      {"--input " + q(missing) + out,
       "Failed to open " + missing + " . (No such file or directory)\n"},
      {"--input " + q(stereo) + out + " --out-profile " + q(missing),
       "Failed to open " + missing + " . (No such file or directory)\n"},
      // A profile for a component not extracted is still read, as the dialog passes it.
      {"--input " + q(stereo) + out + " --no-in-phase --in-profile " + q(missing),
       "Failed to open " + missing + " . (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("extract " + c.arguments, &errorText), 1) << c.arguments;
    EXPECT_EQ(errorText, c.text) << c.arguments;
    EXPECT_TRUE(noOutputs()) << c.arguments;
  }
}

TEST_F(ExtractCommandTest, NeverWritesOverAnInputOrTheOtherOutput) {
  std::filesystem::create_symlink(stereo, dir.file("link.wav"));
  const std::string stereoBefore = fileBytes(stereo);
  const std::string monoBefore = fileBytes(mono);
  const std::string in = " --input " + q(stereo);
  // The cases cover the two outputs as one path, the same path through sub/.., the output as the
  // input, the output through a link to the input, and an output as a profile.
  const std::string cases[] = {
      in + " --lr " + q(lr) + " --io " + q(lr),
      in + " --lr " + q(lr) + " --io " + q(dir.file("sub/../lr.wav")),
      in + " --lr " + q(stereo) + " --io " + q(io),
      in + " --lr " + q(lr) + " --io " + q(dir.file("link.wav")),
      in + " --lr " + q(lr) + " --io " + q(mono) + " --in-profile " + q(mono),
      in + " --lr " + q(mono) + " --io " + q(io) + " --out-profile " + q(mono),
  };
  // sub must exist so that sub/../lr.wav resolves to lr.wav when the command checks the path.
  std::filesystem::create_directory(dir.file("sub"));
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("extract" + arguments, &errorText), 1) << arguments;
    EXPECT_EQ(errorText.rfind("Refusing to write ", 0), 0u) << errorText;
    EXPECT_TRUE(fileBytes(stereo) == stereoBefore) << "bytes differ: " << arguments;
    EXPECT_TRUE(fileBytes(mono) == monoBefore) << "bytes differ: " << arguments;
    EXPECT_TRUE(noOutputs()) << arguments;
  }
}

TEST_F(ExtractCommandTest, CtrlCWhileExtractingFinishesBothOutputsShorter) {
  const std::string longFile = dir.file("long.wav");
  writeLongStereo(longFile, 60);
  // Interrupts once lr passes 1 MiB. Both outputs must then be complete WAVs of equal length that
  // is shorter than the full minute.
  EXPECT_EQ(exitCode(interruptWhen({"extract", "--input", longFile, "--lr", lr, "--io", io},
                                   grownPast(lr, 1u << 20))),
            130);
  const int64_t frames = finishedFrames(lr);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 44100LL * 60);
  EXPECT_EQ(finishedFrames(io), frames);
}

TEST_F(ExtractCommandTest, CtrlCWhileAnalysingAProfileStopsTheRun) {
  // Large frames with a short hop make the profile's analysis slow enough to
  // interrupt; without the stop the extraction would then run the whole minute.
  const std::string longFile = dir.file("long.wav");
  writeLongStereo(longFile, 60);
  // The engine has opened its outputs: the I/O file holds its header.
  auto started = grownPast(io, 0);
  EXPECT_EQ(exitCode(interruptWhen({"extract", "--input", longFile, "--lr", lr, "--io", io,
                                    "--bands", "4096", "--overlap", "64", "--in-profile", longFile},
                                   started)),
            130);
  // finishedFrames also checks that both headers agree with the bytes written.
  EXPECT_LT(finishedFrames(lr), 44100LL * 60);
  EXPECT_EQ(finishedFrames(io), finishedFrames(lr));
}

}  // namespace
