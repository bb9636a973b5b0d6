// --align and --mix on the effect commands: what they accept and refuse, and
// what they write as the peers read it.
#include <string>

#include "CommandTesting.h"

namespace {

// Owns its temporary directory. SetUp writes three 16-bit 44.1 kHz noise inputs: `mono` of 7000
// frames, `other` of 6000 frames, and `stereo` of 7000 frames.
class AlignMixCommandTest : public CommandTest {
 protected:
  AlignMixCommandTest() : CommandTest(Tmp::Own) {}
  void SetUp() override {
    writeSound(mono, 1, 44100, 16, noise(7000, 3, 0.4f));
    writeSound(other, 1, 44100, 16, noise(6000, 5, 0.4f));
    std::vector<float> s = noise(2 * 7000, 7, 0.4f);
    writeSound(stereo, 2, 44100, 16, s);
  }
  // Each effect command with its files: `out` its (first) output.
  std::string command(const std::string& name) {
    // The two-input commands pair `mono` with the shorter `other`. Extract splits `stereo` into
    // `out` and lr.wav. Every other command takes `mono` alone.
    if (name == "eqmatch") return "eqmatch --model " + q(other) + " --input " + q(mono) + output();
    if (name == "vocoder")
      return "vocoder --carrier " + q(other) + " --modulator " + q(mono) + output();
    if (name == "convolve")
      return "convolve --length 0.01 --input " + q(mono) + " --impulse " + q(other) + output();
    if (name == "ringmod")
      return "ringmod --input1 " + q(mono) + " --input2 " + q(other) + output();
    if (name == "extract")
      return "extract --input " + q(stereo) + " --io " + q(out) + " --lr " + q(dir.file("lr.wav"));
    return name + " --input " + q(mono) + output();
  }
  std::string output() const { return " --output " + q(out); }
  // Frames of a file as soxi counts them.
  static long soxiFrames(const std::string& path) {
    std::string text;
    // soxi -s prints the length in samples per channel, which is the frame count compared against
    // below.
    runCommand("soxi -s " + shellQuote(path), nullptr, &text);
    return std::stol(text);
  }

  std::string mono = dir.file("mono.wav");
  std::string other = dir.file("other.wav");
  std::string stereo = dir.file("stereo.wav");
};

// The two lists differ. Extract takes --align but not --mix, and convolve, ringmod and decimate
// take --mix but not --align, as the next tests check.
const char* const kMixed[] = {"eqmatch",  "vocoder", "microscope", "phasevocoder",
                              "convolve", "ringmod", "decimate"};
const char* const kAligned[] = {"eqmatch", "vocoder", "microscope", "phasevocoder", "extract"};

TEST_F(AlignMixCommandTest, AMixOutsideZeroToHundredIsAUsageError) {
  for (const char* name : kMixed) {
    // The values are below 0, above 100, not a number, and empty. Each one must exit with status 2
    // before any output file exists.
    for (const char* value : {"-1", "100.5", "x", ""}) {
      std::string errorText;
      EXPECT_EQ(kex(command(name) + " --mix '" + value + "'", &errorText), 2)
          << name << " " << value;
      EXPECT_FALSE(std::filesystem::exists(out)) << name;
    }
  }
}

TEST_F(AlignMixCommandTest, OnlyTheCommandsThatTakeThemAcceptThem) {
  std::string errorText;
  EXPECT_EQ(kex(command("extract") + " --mix 50", &errorText), 2);
  EXPECT_NE(errorText.find("--mix"), std::string::npos) << errorText;
  for (const char* name : {"convolve", "ringmod", "decimate"}) {
    EXPECT_EQ(kex(command(name) + " --align", &errorText), 2) << name;
    EXPECT_NE(errorText.find("--align"), std::string::npos) << errorText;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(AlignMixCommandTest, ConvolveRefusesMixBesideMixBack) {
  std::string errorText;
  // The refusal must name both options. The same line without --mix then runs with status 0.
  EXPECT_EQ(kex(command("convolve") + " --normalize --mix-back --wet 40 --mix 50", &errorText), 2);
  EXPECT_NE(errorText.find("--mix cannot be combined with --mix-back"), std::string::npos)
      << errorText;
  EXPECT_FALSE(std::filesystem::exists(out));
  // Mix Back alone stays as it was.
  EXPECT_EQ(kex(command("convolve") + " --normalize --mix-back --wet 40"), 0);
}

TEST_F(AlignMixCommandTest, AFullMixWritesTheSameBytesAsNoMix) {
  for (const char* name : kMixed) {
    // The plain run's bytes are kept, and --mix 100 must reproduce them byte for byte, so a full
    // mix adds no processing of its own.
    ASSERT_EQ(kex(command(name)), 0) << name;
    const std::string plain = fileBytes(out);
    ASSERT_EQ(kex(command(name) + " --mix 100"), 0) << name;
    EXPECT_EQ(fileBytes(out), plain) << name;
  }
}

TEST_F(AlignMixCommandTest, AlignedOutputsAreAsLongAsTheInputForSox) {
  for (const char* name : kAligned) {
    // --align must make each output exactly as long as the 7000-frame input, as an outside tool
    // counts it. For extract, the second output lr.wav is checked after the loop.
    ASSERT_EQ(kex(command(name) + " --align"), 0) << name;
    // The Phase Vocoder at 100 % has no stretch to keep.
    EXPECT_EQ(soxiFrames(out), 7000) << name;
  }
  EXPECT_EQ(soxiFrames(dir.file("lr.wav")), 7000);
  // Its stretch stays: two frames of 512 more for 300 %.
  ASSERT_EQ(kex(command("phasevocoder") + " --align --time-ratio 300"), 0);
  // At a time ratio of 300 the stretch survives --align: the output is 1024 frames longer than the
  // input. tmpIsEmpty then requires that no temporary files were left behind.
  EXPECT_EQ(soxiFrames(out), 7000 + 2 * 512);
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(AlignMixCommandTest, NoMixGivesTheDryInputAsFfmpegReadsIt) {
  // --mix 0 without normalization should give back the dry input. Decoding both files to raw
  // 16-bit samples with ffmpeg must give identical bytes, 7000 frames × 2 bytes each.
  ASSERT_EQ(kex(command("eqmatch") + " --align --mix 0 --no-normalize"), 0);
  std::string input, output;
  runCommand("ffmpeg -v error -i " + q(mono) + " -f s16le -", nullptr, &input);
  runCommand("ffmpeg -v error -i " + q(out) + " -f s16le -", nullptr, &output);
  ASSERT_EQ(input.size(), 7000u * 2);
  EXPECT_EQ(output, input);
}

}  // namespace
